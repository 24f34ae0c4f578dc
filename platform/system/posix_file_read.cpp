// Whole-file reads that never block on a FIFO or device (see file_read.h), on POSIX:
// opened without blocking, checked with fstat, then read.
#include "platform/system/file_read.h"

#include "platform/system/posix_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileReadError errorForErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return FileReadError::NotFound;
    case EACCES:
    case EPERM: return FileReadError::PermissionDenied;
    case EISDIR: return FileReadError::Folder;
    case ENXIO: return FileReadError::Device;
    default: return FileReadError::ReadFailed;
    }
}

FileReadError errorForMode(mode_t mode) {
    if (S_ISDIR(mode)) return FileReadError::Folder;
    if (S_ISFIFO(mode)) return FileReadError::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileReadError::Device;
    if (S_ISSOCK(mode)) return FileReadError::Socket;
    return FileReadError::NotRegular;
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(st.st_dev);
    stamp.index = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = nanoseconds(st.st_mtim);
    stamp.changed = nanoseconds(st.st_ctim);
    return stamp;
}

FileReadResult failure(FileReadError error, int err, std::size_t limit) {
    FileReadResult r;
    r.error = error;
    r.sysErrno = err;
    r.limit = limit;
    return r;
}

}  // namespace

std::string systemErrorReason(int code) { return reasonForErrno(code); }

std::optional<FileStamp> fileStampOf(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampOf(st);
}

FileReadResult readRegularFile(const std::string& path, std::size_t maxBytes) {
    if (path.empty()) return failure(FileReadError::NotFound, ENOENT, maxBytes);
    noteFileRead(path);
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    UniqueFd fd(retryOnEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!fd) {
        const int err = errno;
        // A socket (and a device without its driver) refuses the open itself: say what
        // the path is rather than the system's "no such device or address".
        struct stat st{};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return failure(errorForMode(st.st_mode), err, maxBytes);
        return failure(errorForErrno(err), err, maxBytes);
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        const int err = errno;
        return failure(FileReadError::ReadFailed, err, maxBytes);
    }
    if (!S_ISREG(st.st_mode)) return failure(errorForMode(st.st_mode), 0, maxBytes);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return failure(FileReadError::TooLarge, 0, maxBytes);
    // A regular file: reads no longer need to be non-blocking.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    FileReadResult r;
    r.limit = maxBytes;
    r.stamp = stampOf(st);
    r.content.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = retryOnEintr([&] { return ::read(fd.get(), buf, sizeof buf); });
        if (n < 0) return failure(FileReadError::ReadFailed, errno, maxBytes);
        if (n == 0) break;
        // The file may grow while it is read: the limit holds for what is read.
        if (r.content.size() + static_cast<std::size_t>(n) > maxBytes)
            return failure(FileReadError::TooLarge, 0, maxBytes);
        r.content.append(buf, static_cast<std::size_t>(n));
    }
    return r;
}

}  // namespace platform
