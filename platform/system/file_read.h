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
#include <cstdint>
#include <optional>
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

// What tells one version of a file from another without reading it: the file's
// identity, its size and its times.  A file replaced by a rename has another
// identity; one written in place has another modification time (to the
// nanosecond on POSIX systems, 100 ns on Windows) or size.
struct FileStamp {
    std::uint64_t volume = 0;  // st_dev; the volume's serial number on Windows
    std::uint64_t index = 0;   // st_ino; the file index on Windows
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the last write
    std::int64_t changed = 0;   // the last status change; the creation on Windows

    bool operator==(const FileStamp&) const = default;
};

struct FileReadResult {
    FileReadError error = FileReadError::None;
    int sysErrno = 0;       // the system's error code where there is one (errno on
                            // POSIX systems, GetLastError on Windows)
    std::string content;    // the whole file when error is None
    FileStamp stamp;        // the file's, taken before its content was read

    bool ok() const { return error == FileReadError::None; }
    // The reason in a few words, for a message: "it does not exist", "it is a
    // folder", "permission denied", "it is larger than 1048576 bytes", ...
    std::string reason() const;
    std::size_t limit = 0;  // the limit the file was read with (for the reason)
};

// Reads the regular file at `path`, at most `maxBytes` of it; a larger file is
// refused whole (TooLarge).
FileReadResult readRegularFile(const std::string& path, std::size_t maxBytes);

// The stamp of the file at `path` as it is now; nothing when it is no regular file
// or cannot be looked at.  Cheap: the file is not opened.
std::optional<FileStamp> fileStampOf(const std::string& path);

// Every readRegularFile call that reaches the file system is told to the observer
// (when one is set) with its path, before the file is opened: how tests and
// benchmarks count the reads of a file.  nullptr removes it.
using FileReadObserver = void (*)(const std::string& path);
void setFileReadObserver(FileReadObserver observer);
// Called by each system's readRegularFile.
void noteFileRead(const std::string& path);

// The reason for an errno value, in the same words as reason().
std::string reasonForErrno(int err);
// The reason for the system's own error code (FileReadResult::sysErrno), in the same
// words.
std::string systemErrorReason(int code);

}  // namespace platform
