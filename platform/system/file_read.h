// Reading a whole file that the programs take as input (images, PATCH.TXT, the
// registry file, the hive, the port map, the language files).
//
// A FIFO, a device, a socket or a folder is refused at once with the reason, never
// waited on: the file is opened without blocking, checked to be a regular file, and
// only then read.  A file larger than the caller's limit is refused before it is
// read, so no input can make a program take memory it should not.
//
// Threading: free functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class FileReadError {
    None,
    NotFound,          // no such file, or a folder on the way is missing
    PermissionDenied,  // the file or a folder on the way may not be read
    Folder,            // a folder, not a file
    Fifo,              // a named pipe
    Device,            // a character or block device
    Socket,            // a local socket
    NotRegular,        // anything else that is not a regular file
    TooLarge,          // larger than the caller's limit
    ReadFailed,        // another error of the system while opening or reading
};

struct FileReadResult {
    FileReadError error = FileReadError::None;
    int sysErrno = 0;       // the system's error code where there is one (errno on
                            // POSIX systems, GetLastError on Windows)
    std::string content;    // the whole file when error is None

    bool ok() const { return error == FileReadError::None; }
    // The reason in a few words, for a message: "it does not exist", "it is a
    // folder", "permission denied", "it is larger than 1048576 bytes", ...
    std::string reason() const;
    std::size_t limit = 0;  // the limit the file was read with (for the reason)
};

// Reads the regular file at `path`, at most `maxBytes` of it; a larger file is
// refused whole (TooLarge).
FileReadResult readRegularFile(const std::string& path, std::size_t maxBytes);

// The reason for an errno value, in the same words as reason().
std::string reasonForErrno(int err);
// The reason for the system's own error code (FileReadResult::sysErrno), in the same
// words.
std::string systemErrorReason(int code);

}  // namespace platform
