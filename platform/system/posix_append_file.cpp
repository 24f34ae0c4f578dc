// The append-only file on POSIX: O_APPEND makes the kernel put each write at the end
// as it stands at that moment.  A write cut short (a full disk, RLIMIT_FSIZE) is taken
// back with ftruncate when the file still ends with it.  Durable, the file is opened
// with O_DSYNC: each write returns once its bytes and the file's new size are on the
// disk, as a write followed by fdatasync would, in one call.
#include "platform/system/append_file.h"

#include "platform/system/file_read.h"
#include "platform/system/posix_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace platform {

namespace {

// The words readRegularFile uses for what is not a regular file.
std::string notRegularReason(mode_t mode) {
    FileReadResult r;
    if (S_ISDIR(mode)) r.error = FileReadError::Folder;
    else if (S_ISFIFO(mode)) r.error = FileReadError::Fifo;
    else if (S_ISCHR(mode) || S_ISBLK(mode)) r.error = FileReadError::Device;
    else if (S_ISSOCK(mode)) r.error = FileReadError::Socket;
    else r.error = FileReadError::NotRegular;
    return r.reason();
}

class PosixAppendFile final : public AppendFile {
public:
    PosixAppendFile(UniqueFd fd, Durability durability) : fd_(std::move(fd)), durability_(durability) {}

    AppendResult append(std::string_view bytes, std::string& reason) override {
        // The threads of this process take turns, so that the size seen before a write
        // is the one it was appended to unless another process wrote.
        std::lock_guard turn(mutex_);
        std::string withBreak;
        const bool afterACutRecord = cutShort_;
        if (afterACutRecord) {
            // The last record was cut and could not be taken back: this one starts on
            // a line of its own.
            withBreak.reserve(bytes.size() + 1);
            withBreak.append("\n").append(bytes);
            bytes = withBreak;
        }
        struct stat before{};
        const bool sized = ::fstat(fd_.get(), &before) == 0;
        const ssize_t n = retryOnEintr([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
        if (n < 0) {
            reason = reasonForErrno(errno);
            return AppendResult::Failed;
        }
        if (static_cast<std::size_t>(n) < bytes.size()) {
            // A regular file takes less only when it can take no more (a full disk,
            // the size limit); a second write to learn which would, at the size
            // limit, raise SIGXFSZ.
            reason = "only " + std::to_string(n) + " of " + std::to_string(bytes.size()) +
                     " bytes fitted (the disk is full or the file reached its size limit)";
            // Taken back, the file ends as before: after a cut record still.
            if (!TakeBack(sized ? before.st_size : -1, static_cast<std::size_t>(n)))
                cutShort_ = afterACutRecord || n > 0;
            return AppendResult::Partial;
        }
        cutShort_ = false;
        return AppendResult::Written;
    }

private:
    // Cuts the file back to `sizeBefore` when it ends with the `written` bytes of ours
    // and nothing after them; whether it did.
    bool TakeBack(off_t sizeBefore, std::size_t written) {
        struct stat after{};
        if (sizeBefore < 0 || ::fstat(fd_.get(), &after) != 0 ||
            after.st_size != sizeBefore + static_cast<off_t>(written) ||
            retryOnEintr([&] { return ::ftruncate(fd_.get(), sizeBefore); }) != 0)
            return false;
        if (durability_ == Durability::Synced) ::fdatasync(fd_.get());
        return true;
    }

    UniqueFd fd_;
    const Durability durability_;
    std::mutex mutex_;
    bool cutShort_ = false;
};

}  // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& reason, Durability durability) {
    // What is there already and is no regular file is refused before it is opened:
    // opening a device may act on it (a serial port raises its lines).
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = notRegularReason(st.st_mode);
        return nullptr;
    }
    // O_NONBLOCK: a FIFO put there since would otherwise hold the open until a reader
    // comes; fstat then refuses it.
    UniqueFd fd(retryOnEintr([&] {
        return ::open(path.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                          (durability == Durability::Synced ? O_DSYNC : 0),
                      0666);
    }));
    if (!fd) {
        const int err = errno;
        reason = err == ENXIO && ::stat(path.c_str(), &st) == 0 ? notRegularReason(st.st_mode)
                                                                 : reasonForErrno(err);
        return nullptr;
    }
    if (::fstat(fd.get(), &st) != 0) {
        reason = reasonForErrno(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = notRegularReason(st.st_mode);
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<PosixAppendFile>(std::move(fd), durability);
}

}  // namespace platform
