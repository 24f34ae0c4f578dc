/*
 * Appends to files, replaces them whole and takes flock locks, reporting success only once the
 * changes have been synced. Both writers pass their bytes through writeWhole and fsync the file
 * before syncFolder makes a new or renamed directory entry lasting. Failures come back as false or
 * null with a message in the caller's `reason`. Neither writer takes a lock itself; FileLock is a
 * separate step.
 */
#include "platform/system/durable_file.h"

#include "platform/system/file_read.h"
#include "platform/system/environment.h"
#include "platform/system/posix_environment.h"
#include "platform/system/posix_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

namespace {

// A bare "a.log" has no parent and gives ".", which can be opened; "/var/a.log" gives "/var".
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

bool syncFolder(const std::string& folder, std::string& reason) {
    UniqueFd fd(retryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd || ::fsync(fd.get()) != 0) {
        reason = folder + ": " + reasonForErrno(errno);
        return false;
    }
    return true;
}

bool writeWhole(int fd, std::string_view bytes, const std::string& path, std::string& reason) {
    const ssize_t n = retryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    // A short write counts as failure and is not continued, so a record goes out in one write call
    // or is reported as failed.
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    reason = path + ": " + (n < 0 ? reasonForErrno(errno) : std::string("the disk took only part of the record"));
    return false;
}

class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;  // closing it releases the lock
};

}  // namespace

bool makeFolders(const std::string& folder, std::string& reason) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The verdict comes from this test, not from the creation's error code, so a folder that
    // already exists is a success.
    if (std::filesystem::is_directory(folder, ec)) return true;
    reason = folder + ": cannot be created";
    return false;
}

bool appendDurably(const std::string& path, std::string_view bytes, std::string& reason) {
    UniqueFd fd(retryOnEintr([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }));
    bool created = false;
    // Trying without O_CREAT first tells whether the file is new, and only then does the folder
    // need syncing too.
    if (!fd && errno == ENOENT) {
        fd.reset(retryOnEintr([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }));
        created = true;
    }
    if (!fd) {
        reason = path + ": " + reasonForErrno(errno);
        return false;
    }
    if (!writeWhole(fd.get(), bytes, path, reason)) return false;
    if (::fsync(fd.get()) != 0) {
        reason = path + ": " + reasonForErrno(errno);
        return false;
    }
    return !created || syncFolder(folderOf(path), reason);
}

bool replaceDurably(const std::string& path, std::string_view content, std::string& reason) {
    // Beside the target, so the rename stays within one folder; the process id keeps two
    // processes' temporaries apart.
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    {
        UniqueFd fd(retryOnEintr(
            [&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }));
        if (!fd) {
            reason = temporary + ": " + reasonForErrno(errno);
            return false;
        }
        if (!writeWhole(fd.get(), content, temporary, reason) || ::fsync(fd.get()) != 0) {
            if (reason.empty()) reason = temporary + ": " + reasonForErrno(errno);
            ::unlink(temporary.c_str());
            return false;
        }
    }
    // The content is already synced here, so readers of `path` find either the old file or the
    // complete new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = path + ": " + reasonForErrno(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return syncFolder(folderOf(path), reason);
}

std::unique_ptr<FileLock> FileLock::acquire(const std::string& path, bool exclusive, std::string& reason) {
    UniqueFd fd(retryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); }));
    // Without LOCK_NB this waits until the lock is free; shared holders exclude only exclusive
    // ones.
    if (!fd || retryOnEintr([&] { return ::flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH); }) != 0) {
        reason = path + ": " + reasonForErrno(errno);
        return nullptr;
    }
    return std::make_unique<PosixFileLock>(std::move(fd));
}

std::string userStateFolder() {
    const std::string state = environmentVariable("XDG_STATE_HOME");
    // A relative value is ignored and the home folder used: "/home/u" gives
    // "/home/u/.local/state".
    if (!state.empty() && state.front() == '/') return state;
    const std::string home = homeDirectory();
    return (home.empty() ? std::string(".") : home) + "/.local/state";
}

}  // namespace platform
