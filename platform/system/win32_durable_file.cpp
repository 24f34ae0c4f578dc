// The journal's durable files on Windows: FlushFileBuffers after each append (a
// folder's entries are kept by the file system's own log there), MoveFileExW with
// write-through to replace a file, LockFileEx on a lock file.
#include "platform/system/durable_file.h"

#include "platform/system/win32_text.h"

#include <windows.h>

#include <filesystem>
#include <vector>

namespace platform {

namespace {

// Creates folders, appends to and replaces files so that the bytes are flushed before success is
// reported, and holds a lock on a file for an object's lifetime. Append and replace share one
// path: open, write the whole buffer in one call, flush, close. A failing step puts the path and a
// cause in reason, and the later steps are skipped, though the handle is still closed.
std::string lastError(const std::string& path) { return path + ": " + win32ErrorText(GetLastError()); }

HANDLE openForWrite(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(wideFromUtf8(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writeWhole(HANDLE file, std::string_view bytes, OVERLAPPED* at, const std::string& path,
                std::string& reason) {
    // WriteFile takes a 32-bit length, so a larger size would be cut by the cast below. It is
    // refused before anything is written.
    if (bytes.size() > MAXDWORD) {
        reason = path + ": the record is too large";
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, at)) {
        reason = lastError(path);
        return false;
    }
    if (written != bytes.size()) {
        reason = path + ": the disk took only part of the record";
        return false;
    }
    return true;
}

// Owns the handle of an already locked file. It is not copyable, since a second owner would unlock
// and close the same handle again.
class Win32FileLock final : public FileLock {
public:
    explicit Win32FileLock(HANDLE file) : file_(file) {}
    ~Win32FileLock() override {
        // The range must match the one acquire locked: offset 0, with both length halves at
        // MAXDWORD.
        OVERLAPPED whole{};
        UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(file_);
    }
    Win32FileLock(const Win32FileLock&) = delete;
    Win32FileLock& operator=(const Win32FileLock&) = delete;

private:
    HANDLE file_;
};

}  // namespace

bool makeFolders(const std::string& folder, std::string& reason) {
    std::error_code ec;
    const std::filesystem::path p(wideFromUtf8(folder));
    std::filesystem::create_directories(p, ec);
    // The outcome is judged by whether the folder is there now, so one that already existed counts
    // as success.
    if (std::filesystem::is_directory(p, ec)) return true;
    reason = folder + ": cannot be created";
    return false;
}

bool appendDurably(const std::string& path, std::string_view bytes, std::string& reason) {
    const HANDLE file = openForWrite(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastError(path);
        return false;
    }
    // An offset with all bits set in both halves tells WriteFile to write at the current end of
    // the file.
    OVERLAPPED atTheEnd{};
    atTheEnd.Offset = 0xFFFFFFFF;
    atTheEnd.OffsetHigh = 0xFFFFFFFF;
    bool ok = writeWhole(file, bytes, &atTheEnd, path, reason);
    if (ok && !FlushFileBuffers(file)) {
        // The error text is taken before CloseHandle, which could change the last error.
        reason = lastError(path);
        ok = false;
    }
    CloseHandle(file);
    return ok;
}

bool replaceDurably(const std::string& path, std::string_view content, std::string& reason) {
    // The temporary file sits beside the target: "a.txt" in process 42 gives "a.txt.new.42". The
    // target is untouched until the move, so a failed write or flush leaves its old content.
    const std::string temporary = path + ".new." + std::to_string(GetCurrentProcessId());
    const HANDLE file = openForWrite(temporary, GENERIC_WRITE, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastError(temporary);
        return false;
    }
    bool ok = writeWhole(file, content, nullptr, temporary, reason);
    if (ok && !FlushFileBuffers(file)) {
        reason = lastError(temporary);
        ok = false;
    }
    CloseHandle(file);
    if (ok && !MoveFileExW(wideFromUtf8(temporary).c_str(), wideFromUtf8(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = lastError(path);
        ok = false;
    }
    if (!ok) DeleteFileW(wideFromUtf8(temporary).c_str());
    return ok;
}

std::unique_ptr<FileLock> FileLock::acquire(const std::string& path, bool exclusive, std::string& reason) {
    const HANDLE file = openForWrite(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastError(path);
        return nullptr;
    }
    OVERLAPPED whole{};
    // Without LOCKFILE_FAIL_IMMEDIATELY this call waits until a conflicting lock is released.
    // Shared locks can be held together, an exclusive one only alone.
    if (!LockFileEx(file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &whole)) {
        reason = lastError(path);
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<Win32FileLock>(file);
}

std::string userStateFolder() {
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size == 0) return {};
    std::vector<wchar_t> value(size);
    const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
    // The first call counts the terminating NUL, the second does not: a 20-character value gives
    // size 21 and got 20. A got of size or more means the value grew between the calls.
    if (got == 0 || got >= size) return {};
    return utf8FromWide(std::wstring_view(value.data(), got));
}

}  // namespace platform
