// The per-user hive file and the registry facade.  Each Hive operation is one
// transaction: take the process-wide mutex and the flock on "<hive>.lock", load the
// file, work on the tree, and write the file back (temporary file, fsync, rename,
// fsync of the folder) only when the tree changed.  Readers never see a partly
// written file, and a crash at any point leaves the old or the new file.
#include "platform/registry.h"

#include "platform/registry_hive_format.h"
#include "platform/registry_machine.h"
#include "platform/registry_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// mkdir -p, with the new folders private to the user.
bool makeFolders(const std::string& folder) {
    struct stat st{};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = parentOf(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult readWhole(const std::string& path, std::string* out) {
    Fd fd(openRetry(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    out->clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0) return ReadResult::Ok;
        out->append(buf, static_cast<size_t>(n));
    }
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

bool writeAtomically(const std::string& path, std::string_view data) {
    // One temporary name is enough: only the holder of the lock writes.
    const std::string temp = path + ".tmp";
    {
        Fd fd(openRetry(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.ok()) return false;
        if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk before we call the write done.
    Fd dir(openRetry(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
    return true;
}

// Moves an unreadable hive out of the way under a name that tells when, so that
// nothing the user had is lost, and says so once on standard error.
void keepAside(const std::string& path, const HiveParseError& error) {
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
    std::fprintf(stderr,
                 "quillon: registry hive %s could not be read (line %zu: %s); %s, "
                 "starting a fresh hive\n",
                 path.c_str(), error.line, error.reason.c_str(),
                 moved ? ("kept as " + aside).c_str() : "could not keep it aside");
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

RegStatus Hive::transact(bool mayWrite, const std::function<bool(RegTree&)>& body) const {
    std::lock_guard<std::mutex> guard(hiveMutex());
    if (!makeFolders(parentOf(path_))) return RegStatus::Failed;

    const std::string lockPath = path_ + ".lock";
    Fd lock(openRetry(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.ok()) return RegStatus::Failed;
    int rc;
    do {
        rc = flock(lock.get(), LOCK_EX);  // blocks in the kernel, no spinning
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return RegStatus::Failed;

    RegTree tree;
    std::string text;
    switch (readWhole(path_, &text)) {
    case ReadResult::Failed: return RegStatus::Failed;
    case ReadResult::Missing: break;
    case ReadResult::Ok: {
        HiveParseError error;
        auto parsed = parseHiveText(text, &error);
        if (parsed) {
            tree = std::move(*parsed);
        } else {
            keepAside(path_, error);
        }
        break;
    }
    }

    const bool changed = body(tree);
    if (changed && mayWrite && !writeAtomically(path_, serializeHive(tree)))
        return RegStatus::Failed;
    return RegStatus::Ok;  // the flock goes with the descriptor
}

RegStatus Hive::update(const std::function<bool(RegTree&)>& change) {
    return transact(true, change);
}

RegStatus Hive::read(const std::function<void(const RegTree&)>& look) const {
    return transact(false, [&](RegTree& tree) {
        look(tree);
        return false;
    });
}

RegStatus Hive::createKey(std::string_view keyPath) {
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
    RegStatus result = RegStatus::NotFound;
    RegValue found;
    const RegStatus s = update([&](RegTree& tree) {
        bool created = false;
        const RegKeyNode& key = tree.findOrCreate(keyPath, &created);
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
    return update([&](RegTree& tree) {
        bool created = false;
        RegKeyNode& key = tree.findOrCreate(keyPath, &created);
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
