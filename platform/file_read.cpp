// The reasons of a whole-file read, in words (see file_read.h).
#include "platform/file_read.h"

#include <cstring>

namespace platform {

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
        return "it is larger than " + std::to_string(limit) + " bytes";
    case FileReadError::ReadFailed:
        return sysErrno ? std::string(std::strerror(sysErrno)) : std::string("it cannot be read");
    }
    return {};
}

}  // namespace platform
