// The append-only file on Windows: a handle with FILE_APPEND_DATA and without
// FILE_WRITE_DATA, and every WriteFile asks for the file's end (both offsets
// 0xFFFFFFFF), so that the system puts each record at the end as it stands at that
// moment; one WriteFile per record.  The threads of this process also take turns:
// a handle's file position is shared, and not every system keeps two appends of
// one handle apart on its own (Wine does not).  The handle cannot cut the file back
// (it has no FILE_WRITE_DATA), so a record cut short by a full disk is followed by a
// line break before the next one.  FlushFileBuffers makes each record durable; only
// a file on a disk is taken (GetFileType), never a pipe or a device.
#include "platform/system/append_file.h"

#include "platform/system/win32_text.h"

#include <windows.h>

#include <mutex>

namespace platform {

namespace {

class Win32AppendFile final : public AppendFile {
public:
    Win32AppendFile(HANDLE file, Durability durability) : file_(file), durability_(durability) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

    AppendResult append(std::string_view bytes, std::string& reason) override {
        OVERLAPPED atTheEnd{};
        atTheEnd.Offset = 0xFFFFFFFF;
        atTheEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        std::lock_guard<std::mutex> turn(mutex_);
        std::string withBreak;
        if (cutShort_) {
            withBreak.reserve(bytes.size() + 1);
            withBreak.append("\n").append(bytes);
            bytes = withBreak;
        }
        // A record beyond what one call can write is not written in pieces.
        if (bytes.size() > MAXDWORD) {
            reason = "the record is too large";
            return AppendResult::Failed;
        }
        const BOOL ok = WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atTheEnd);
        const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        if (written < bytes.size()) {
            if (written == 0) {
                reason = win32ErrorText(code ? code : ERROR_WRITE_FAULT);
                return AppendResult::Failed;
            }
            cutShort_ = true;
            reason = "only " + std::to_string(written) + " of " + std::to_string(bytes.size()) +
                     " bytes fitted" + (code ? " (" + win32ErrorText(code) + ")" : std::string());
            return AppendResult::Partial;
        }
        cutShort_ = false;
        if (durability_ == Durability::Synced && !FlushFileBuffers(file_)) {
            reason = "it was written but could not be synced to the disk (" + win32ErrorText(GetLastError()) + ")";
            return AppendResult::Failed;
        }
        return AppendResult::Written;
    }

private:
    HANDLE file_;
    const Durability durability_;
    std::mutex mutex_;
    bool cutShort_ = false;
};

}  // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& reason, Durability durability) {
    const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = win32ErrorText(GetLastError());
        return nullptr;
    }
    // A named pipe or a device (\\.\pipe\..., NUL, COM1) is no log: refused, as every
    // input file that is no regular file is.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        reason = "it is not a regular file";
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(file, durability);
}

}  // namespace platform
