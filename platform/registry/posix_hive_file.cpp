// The hive's lock, atomic write and move aside on POSIX: an flock on "<hive>.lock",
// a temporary file that is synced and renamed over the hive with the folder synced
// after it, and a rename to a free name.  Neither the lock file nor the temporary file
// is ever reached through a symbolic link (O_NOFOLLOW, and O_EXCL for the temporary
// file), and each is checked after opening to be the regular file at its name: a link
// planted there would otherwise have its target created or overwritten.
#include "platform/registry/hive_file.h"

#include "platform/system/posix_fd.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string errnoReason(int err) {
    if (err == EACCES || err == EPERM) return "permission denied";
    if (err == EROFS) return "the file system is read-only";
    if (err == ENOSPC) return "the disk is full";
    if (err == ENOTDIR) return "a part of its folder is not a folder";
    if (err == ELOOP) return "it is a symbolic link";
    if (err == EEXIST) return "another file took its name";
    return std::strerror(err);
}

int openFile(const std::string& path, int flags, mode_t mode = 0) {
    return retryOnEintr([&] { return ::open(path.c_str(), flags, mode); });
}

// mkdir -p, with the new folders private to the user; `err` gets the reason.
bool makeFolders(const std::string& folder, int* err) {
    struct stat st{};
    std::vector<std::string> missing;
    std::string at = folder;
    while (::stat(at.c_str(), &st) != 0) {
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

// The descriptor is a regular file and still the one at `path` (not a FIFO or device
// planted there, nor a name moved away meanwhile); else the reason.
std::string notTheFileAt(int fd, const std::string& path) {
    struct stat opened{}, named{};
    if (::fstat(fd, &opened) != 0) return errnoReason(errno);
    if (!S_ISREG(opened.st_mode)) return "it is not a regular file";
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return "another file took its name";
    return {};
}

bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            retryOnEintr([&] { return ::write(fd, data.data() + done, data.size() - done); });
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

struct HiveLock::Held {
    UniqueFd fd;
};

HiveLock::HiveLock() = default;
HiveLock::HiveLock(HiveLock&&) noexcept = default;
HiveLock& HiveLock::operator=(HiveLock&&) noexcept = default;
HiveLock::~HiveLock() = default;  // the flock goes with the descriptor

HiveLock HiveLock::take(const std::string& hivePath) {
    HiveLock lock;
    int makeErr = 0;
    UniqueFd fd;
    if (makeFolders(parentOf(hivePath), &makeErr)) {
        const std::string lockPath = hivePath + ".lock";
        // O_NONBLOCK: a FIFO planted there is refused below, never waited on.
        constexpr int kNoSurprise = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        fd.reset(openFile(lockPath, O_RDWR | O_CREAT | kNoSurprise, 0600));
        if (!fd) {
            makeErr = errno;
            // Readers still take the lock when the file is there, so that they never
            // read while a writer works.
            if (makeErr != ELOOP) fd.reset(openFile(lockPath, O_RDONLY | kNoSurprise));
        }
        if (fd) {
            const std::string wrong = notTheFileAt(fd.get(), lockPath);
            if (!wrong.empty()) {
                fd.reset();
                lock.writeRefusal_ = wrong;
                return lock;
            }
        }
    }
    if (makeErr) lock.writeRefusal_ = errnoReason(makeErr);
    if (!fd) return lock;
    // Blocks in the kernel, no spinning.
    if (retryOnEintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
        lock.failure_ = errnoReason(errno);
        return lock;
    }
    lock.held_ = std::make_unique<Held>(Held{std::move(fd)});
    return lock;
}

bool replaceFileAtomically(const std::string& path, std::string_view data, std::string* reason) {
    // One temporary name is enough: only the holder of the lock writes.
    const std::string temp = path + ".tmp";
    auto fail = [&](int err) {
        *reason = errnoReason(err);
        return false;
    };
    {
        // A temporary file left by a crash goes first; whatever is at its name is
        // removed, never followed (unlink takes a link itself, not its target).
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(errno);
        UniqueFd fd(openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (!fd) return fail(errno);
        if (const std::string wrong = notTheFileAt(fd.get(), temp); !wrong.empty()) {
            *reason = wrong;
            return false;
        }
        errno = 0;
        if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
            const int err = errno ? errno : EIO;
            ::unlink(temp.c_str());
            return fail(err);
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(err);
    }
    // The rename itself must reach the disk before we call the write done.
    UniqueFd dir(openFile(parentOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return true;
}

std::string moveAsideAsBroken(const std::string& path, std::string* reason) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
    std::string aside = path + ".broken-" + stamp;
    struct stat st{};
    for (int n = 1; ::lstat(aside.c_str(), &st) == 0; ++n)
        aside = path + ".broken-" + stamp + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
    *reason = errnoReason(errno);
    return {};
}

}  // namespace platform
