// Whole-file reads on Windows (see file_read.h): the path is opened for reading
// (folders too, so that one is named as such), its kind checked with GetFileType
// and GetFileInformationByHandle, and only a regular file within the limit read.
// A path in the device namespace (\\.\...) is not even opened.
#include "platform/system/file_read.h"

#include "platform/system/win32_text.h"

#include <windows.h>

namespace platform {

namespace {

FileReadError errorForCode(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return FileReadError::NotFound;
    case ERROR_ACCESS_DENIED: return FileReadError::PermissionDenied;
    default: return FileReadError::ReadFailed;
    }
}

bool startsWithFolded(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lowerPrefix[i]) return false;
    }
    return true;
}

FileReadResult failure(FileReadError error, DWORD code, std::size_t limit) {
    FileReadResult r;
    r.error = error;
    r.sysErrno = static_cast<int>(code);
    r.limit = limit;
    return r;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace

std::string systemErrorReason(int code) { return win32ErrorText(static_cast<uint32_t>(code)); }

namespace {

std::int64_t ticksOf(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
}

FileStamp stampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStamp stamp;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = ticksOf(info.ftLastWriteTime);
    stamp.changed = ticksOf(info.ftCreationTime);
    return stamp;
}

}  // namespace

std::optional<FileStamp> fileStampOf(const std::string& path) {
    if (path.empty() || startsWithFolded(path, "\\\\.\\") || startsWithFolded(path, "//./"))
        return std::nullopt;
    // Opened without access to the content, only to its attributes.
    FileHandle file(CreateFileW(wideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return stampOf(info);
}

FileReadResult readRegularFile(const std::string& path, std::size_t maxBytes) {
    if (path.empty()) return failure(FileReadError::NotFound, ERROR_FILE_NOT_FOUND, maxBytes);
    // The device namespace holds pipes and devices only: refused unopened, since
    // opening one connects to a pipe's server or takes a port.
    if (startsWithFolded(path, "\\\\.\\") || startsWithFolded(path, "//./")) {
        const bool pipe = startsWithFolded(path.substr(4), "pipe\\") ||
                          startsWithFolded(path.substr(4), "pipe/");
        return failure(pipe ? FileReadError::Fifo : FileReadError::Device, 0, maxBytes);
    }
    noteFileRead(path);
    // Shared for every use, so that a reader never stands in the way of the writer
    // that replaces the file; FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
    FileHandle file(CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD code = GetLastError();
        // A pipe whose instances are all taken is still a pipe.
        if (code == ERROR_PIPE_BUSY) return failure(FileReadError::Fifo, code, maxBytes);
        return failure(errorForCode(code), code, maxBytes);
    }
    switch (GetFileType(file.get())) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return failure(FileReadError::Fifo, 0, maxBytes);
    case FILE_TYPE_CHAR: return failure(FileReadError::Device, 0, maxBytes);
    default: return failure(FileReadError::NotRegular, 0, maxBytes);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info))
        return failure(FileReadError::ReadFailed, GetLastError(), maxBytes);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return failure(FileReadError::Folder, 0, maxBytes);
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) return failure(FileReadError::TooLarge, 0, maxBytes);

    FileReadResult r;
    r.limit = maxBytes;
    r.stamp = stampOf(info);
    r.content.reserve(static_cast<std::size_t>(size));
    char buf[65536];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr))
            return failure(FileReadError::ReadFailed, GetLastError(), maxBytes);
        if (n == 0) break;
        // The file may grow while it is read: the limit holds for what is read.
        if (r.content.size() + n > maxBytes) return failure(FileReadError::TooLarge, 0, maxBytes);
        r.content.append(buf, n);
    }
    return r;
}

}  // namespace platform
