// The reasons of a whole-file read, in words (see file_read.h).
#include "platform/system/file_read.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
// Null means no observer; atomic because reads on other threads may load it while it is being set.
std::atomic<FileReadObserver> g_readObserver{nullptr};
}  // namespace

void setFileReadObserver(FileReadObserver observer) { g_readObserver.store(observer); }

void noteFileRead(const std::string& path) {
    // Loaded once into a local, so a removal between the test and the call cannot make this call
    // through null.
    if (const FileReadObserver observer = g_readObserver.load()) observer(path);
}

std::string FileReadResult::reason() const {
    switch (error) {
    case FileReadError::None: return {};
    case FileReadError::NotFound: return "it does not exist";
    case FileReadError::PermissionDenied: return "permission denied";
    case FileReadError::Folder: return "it is a folder, not a file";
    case FileReadError::Fifo: return "it is a named pipe (FIFO), not a file";
    case FileReadError::Device: return "it is a device, not a file";
    case FileReadError::Socket: return "it is a socket, not a file";
    case FileReadError::NotRegular: return "it is not a regular file";
    case FileReadError::TooLarge:
        // Whoever reports TooLarge must also fill in limit, or the text names 0 bytes.
        return "it is larger than " + std::to_string(limit) + " bytes";
    case FileReadError::ReadFailed:
        // The code may come from GetLastError, so it goes to systemErrorReason rather than
        // reasonForErrno; 0 means there is none.
        return sysErrno ? systemErrorReason(sysErrno) : std::string("it cannot be read");
    }
    return {};
}

std::string reasonForErrno(int err) {
    switch (err) {
    case ENOENT:
    // ENOTDIR: a component on the way is not a folder, so nothing can exist below it.
    case ENOTDIR: return "it does not exist";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "it is a folder, not a file";
    case ENXIO: return "it is a device, not a file";
    default: return std::strerror(err);
    }
}

}  // namespace platform
