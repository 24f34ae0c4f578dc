// The per-user hive file and the registry facade.  Each Hive operation is one
// transaction: take the process-wide mutex and the flock on "<hive>.lock", load the
// file, work on the tree, and write the file back (temporary file, fsync, rename,
// fsync of the folder) only when the tree changed.  Readers never see a partly
// written file, and a crash at any point leaves the old or the new file.
#include "platform/registry.h"

#include "platform/file_read.h"
#include "platform/registry_hive_format.h"
#include "platform/registry_machine.h"
#include "platform/registry_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex& hiveMutex() {
    static std::mutex m;
    return m;
}

// An open descriptor, closed on every path.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

int openRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p, with the new folders private to the user; `err` gets the reason.
bool makeFolders(const std::string& folder, int* err) {
    struct stat st{};
    std::vector<std::string> missing;
    std::string at = folder;
    while (stat(at.c_str(), &st) != 0) {
        missing.push_back(at);
        const std::string parent = parentOf(at);
        if (parent == at) break;
        at = parent;
    }
    if (missing.empty() && !S_ISDIR(st.st_mode)) {
        *err = ENOTDIR;
        return false;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            *err = errno;
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAtomically(const std::string& path, std::string_view data, int* err) {
    // One temporary name is enough: only the holder of the lock writes.
    const std::string temp = path + ".tmp";
    {
        Fd fd(openRetry(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.ok()) {
            *err = errno;
            return false;
        }
        errno = 0;
        if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
            *err = errno ? errno : EIO;
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        *err = errno;
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk before we call the write done.
    Fd dir(openRetry(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
    return true;
}

std::mutex& noticeMutex() {
    static std::mutex m;
    return m;
}

RegNoticeHandler& noticeHandler() {
    static RegNoticeHandler handler;
    return handler;
}

std::string& lastNotice() {
    static std::string last;
    return last;
}

// Hands a notice to the program's handler; the same notice twice in a row is given
// once, since every lookup of a text would otherwise repeat it.
void notify(const std::string& text) {
    std::lock_guard<std::mutex> guard(noticeMutex());
    if (text == lastNotice()) return;
    lastNotice() = text;
    if (noticeHandler()) noticeHandler()(text);
}

std::string errnoReason(int err) {
    if (err == EACCES || err == EPERM) return "permission denied";
    if (err == EROFS) return "the file system is read-only";
    if (err == ENOSPC) return "the disk is full";
    if (err == ENOTDIR) return "a part of its folder is not a folder";
    return std::strerror(err);
}

// Moves an unreadable hive out of the way under a name that tells when, so that
// nothing the user had is lost, and says so.  False when it could not be moved.
bool keepAside(const std::string& path, size_t line, const std::string& reason) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
    std::string aside = path + ".broken-" + stamp;
    struct stat st{};
    for (int n = 1; lstat(aside.c_str(), &st) == 0; ++n)
        aside = path + ".broken-" + stamp + "-" + std::to_string(n);
    const bool moved = ::rename(path.c_str(), aside.c_str()) == 0;
    const int err = errno;
    std::string text = "the registry hive " + path + " could not be read (";
    if (line) text += "line " + std::to_string(line) + ": ";
    text += reason + "); ";
    text += moved ? "kept as " + aside + ", starting a fresh hive"
                  : "it could not be kept aside (" + errnoReason(err) + ") and is left as it is";
    notify(text);
    return moved;
}

}  // namespace

std::string Hive::defaultPath() {
    const char* explicitPath = std::getenv("QUILLON_HIVE");
    if (explicitPath && *explicitPath) return explicitPath;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/quillon/hive";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/quillon/hive";
}

RegStatus Hive::transact(bool mayWrite, const std::function<bool(RegTree&)>& body,
                         std::string* problem) const {
    std::lock_guard<std::mutex> guard(hiveMutex());
    auto fail = [&](std::string text) {
        text = "the registry hive " + path_ + " " + text;
        if (problem) *problem = text;
        notify(text);
        return RegStatus::Failed;
    };

    // A folder or lock that cannot be made stops only a write: a hive in a folder we
    // may not write is still read, and a writer replaces the file by a rename, so a
    // read without the lock still sees the old or the new file whole.
    int lockErr = 0;
    Fd lock;
    if (makeFolders(parentOf(path_), &lockErr)) {
        const std::string lockPath = path_ + ".lock";
        lock = Fd(openRetry(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock.ok()) {
            lockErr = errno;
            lock = Fd(openRetry(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
        }
    }
    if (lock.ok()) {
        int rc;
        do {
            rc = flock(lock.get(), LOCK_EX);  // blocks in the kernel, no spinning
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return fail("cannot be locked (" + errnoReason(errno) + ")");
    }

    RegTree tree;
    bool brokenInTheWay = false;  // an unreadable hive that could not be moved aside
    const FileReadResult file = readRegularFile(path_, kMaxHiveBytes);
    if (file.ok()) {
        HiveParseError error;
        auto parsed = parseHiveText(file.content, &error);
        if (parsed) tree = std::move(*parsed);
        else brokenInTheWay = !keepAside(path_, error.line, error.reason);
    } else if (file.error == FileReadError::TooLarge) {
        brokenInTheWay = !keepAside(path_, 0, file.reason());
    } else if (file.error != FileReadError::NotFound) {
        return fail("cannot be read: " + file.reason());
    }

    const bool changed = body(tree);
    if (!changed || !mayWrite) return RegStatus::Ok;
    // Writing over an unreadable hive that could not be kept aside would lose it.
    if (brokenInTheWay) return fail("cannot be written: the unreadable hive is in the way");
    if (lockErr)
        return fail("cannot be written: its lock " + path_ + ".lock cannot be made (" +
                    errnoReason(lockErr) + ")");
    const std::string text = serializeHive(tree);
    if (text.size() > kMaxHiveBytes)
        return fail("cannot be written: it would be larger than " +
                    std::to_string(kMaxHiveBytes) + " bytes");
    int err = 0;
    if (!writeAtomically(path_, text, &err)) return fail("cannot be written: " + errnoReason(err));
    return RegStatus::Ok;  // the flock goes with the descriptor
}

RegStatus Hive::update(const std::function<bool(RegTree&)>& change, std::string* problem) {
    return transact(true, change, problem);
}

RegStatus Hive::read(const std::function<void(const RegTree&)>& look) const {
    return transact(
        false,
        [&](RegTree& tree) {
            look(tree);
            return false;
        },
        nullptr);
}

RegStatus Hive::createKey(std::string_view keyPath) {
    if (keyPathProblem(splitKeyPath(keyPath))) return RegStatus::BadKeyPath;
    return update([&](RegTree& tree) {
        bool created = false;
        tree.findOrCreate(keyPath, &created);
        return created;
    });
}

RegStatus Hive::openKey(std::string_view keyPath) const {
    bool found = false;
    const RegStatus s = read([&](const RegTree& tree) { found = tree.find(keyPath) != nullptr; });
    if (s != RegStatus::Ok) return s;
    return found ? RegStatus::Ok : RegStatus::NotFound;
}

RegStatus Hive::queryValue(std::string_view keyPath, std::string_view name, RegValue* out) const {
    RegStatus result = RegStatus::NotFound;
    const RegStatus s = read([&](const RegTree& tree) {
        const RegKeyNode* key = tree.find(keyPath);
        const RegValue* v = key ? key->value(name) : nullptr;
        if (!v) return;
        if (out) *out = *v;
        result = RegStatus::Ok;
    });
    return s == RegStatus::Ok ? result : s;
}

static RegStatus stringOf(RegStatus s, const RegValue& v, std::string* out) {
    if (s != RegStatus::Ok) return s;
    if (v.type != kRegSz) return RegStatus::WrongType;
    if (out) *out = v.data;
    return RegStatus::Ok;
}

RegStatus Hive::queryString(std::string_view keyPath, std::string_view name,
                            std::string* out) const {
    RegValue v;
    return stringOf(queryValue(keyPath, name, &v), v, out);
}

RegStatus Hive::createKeyAndQueryString(std::string_view keyPath, std::string_view name,
                                        std::string* out) {
    if (keyPathProblem(splitKeyPath(keyPath))) return RegStatus::BadKeyPath;
    RegStatus result = RegStatus::NotFound;
    RegValue found;
    const RegStatus s = update([&](RegTree& tree) {
        bool created = false;
        const RegKeyNode& key = *tree.findOrCreate(keyPath, &created);
        if (const RegValue* v = key.value(name)) {
            found = *v;
            result = RegStatus::Ok;
        }
        return created;
    });
    if (s != RegStatus::Ok) return s;
    return stringOf(result, found, out);
}

RegStatus Hive::enumValues(std::string_view keyPath, std::vector<RegValue>* out) const {
    RegStatus result = RegStatus::NotFound;
    const RegStatus s = read([&](const RegTree& tree) {
        const RegKeyNode* key = tree.find(keyPath);
        if (!key) return;
        if (out) *out = key->values();
        result = RegStatus::Ok;
    });
    return s == RegStatus::Ok ? result : s;
}

RegStatus Hive::setValue(std::string_view keyPath, const RegValue& value) {
    if (keyPathProblem(splitKeyPath(keyPath))) return RegStatus::BadKeyPath;
    return update([&](RegTree& tree) {
        bool created = false;
        RegKeyNode& key = *tree.findOrCreate(keyPath, &created);
        return key.setValue(value) || created;
    });
}

RegStatus Hive::setString(std::string_view keyPath, std::string_view name, std::string_view text) {
    return setValue(keyPath, RegValue{std::string(name), kRegSz, std::string(text)});
}

RegStatus Hive::deleteValue(std::string_view keyPath, std::string_view name) {
    bool removed = false;
    const RegStatus s = update([&](RegTree& tree) {
        RegKeyNode* key = tree.find(keyPath);
        removed = key && key->removeValue(name);
        return removed;
    });
    if (s != RegStatus::Ok) return s;
    return removed ? RegStatus::Ok : RegStatus::NotFound;
}

RegStatus Hive::deleteKey(std::string_view keyPath) {
    bool removed = false;
    const RegStatus s = update([&](RegTree& tree) {
        removed = tree.remove(keyPath);
        return removed;
    });
    if (s != RegStatus::Ok) return s;
    return removed ? RegStatus::Ok : RegStatus::NotFound;
}

void setRegistryNoticeHandler(RegNoticeHandler handler) {
    std::lock_guard<std::mutex> guard(noticeMutex());
    noticeHandler() = std::move(handler);
    lastNotice().clear();
}

// ---- facade ----------------------------------------------------------------

RegStatus regCreateKey(RegRoot root, std::string_view keyPath) {
    if (root == RegRoot::LocalMachine)
        return machineKeyExists(keyPath) ? RegStatus::Ok : RegStatus::AccessDenied;
    return Hive::currentUser().createKey(keyPath);
}

RegStatus regOpenKey(RegRoot root, std::string_view keyPath) {
    if (root == RegRoot::LocalMachine)
        return machineKeyExists(keyPath) ? RegStatus::Ok : RegStatus::NotFound;
    return Hive::currentUser().openKey(keyPath);
}

RegStatus regQueryValue(RegRoot root, std::string_view keyPath, std::string_view name,
                        RegValue* out) {
    if (root == RegRoot::LocalMachine) return machineQueryValue(keyPath, name, out);
    return Hive::currentUser().queryValue(keyPath, name, out);
}

RegStatus regQueryString(RegRoot root, std::string_view keyPath, std::string_view name,
                         std::string* out) {
    RegValue v;
    return stringOf(regQueryValue(root, keyPath, name, &v), v, out);
}

RegStatus regCreateKeyAndQueryString(RegRoot root, std::string_view keyPath,
                                     std::string_view name, std::string* out) {
    if (root == RegRoot::LocalMachine) {
        if (!machineKeyExists(keyPath)) return RegStatus::AccessDenied;
        return regQueryString(root, keyPath, name, out);
    }
    return Hive::currentUser().createKeyAndQueryString(keyPath, name, out);
}

RegStatus regEnumValues(RegRoot root, std::string_view keyPath, std::vector<RegValue>* out) {
    if (root == RegRoot::LocalMachine) return machineEnumValues(keyPath, out);
    return Hive::currentUser().enumValues(keyPath, out);
}

}  // namespace platform
