// The append-only file on Windows: a handle with FILE_APPEND_DATA and without
// FILE_WRITE_DATA, so that the system puts every write at the file's end as it
// stands at that moment; one WriteFile per record.
#include "platform/append_file.h"

#include "platform/win32_text.h"

#include <windows.h>

#include <mutex>

namespace platform {

namespace {

class Win32AppendFile final : public AppendFile {
public:
    explicit Win32AppendFile(HANDLE file) : file_(file) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

    AppendResult append(std::string_view bytes, std::string& reason) override {
        // A record beyond what one call can write is not written in pieces.
        if (bytes.size() > MAXDWORD) {
            reason = "the record is too large";
            return AppendResult::Failed;
        }
        DWORD written = 0;
        // Our own threads take turns: Wine finds the end and writes there in two steps,
        // so two appends at once could land on the same place and one record be lost.
        std::lock_guard lock(mutex_);
        if (!WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            const DWORD code = GetLastError();
            if (written > 0) return AppendResult::Partial;
            reason = win32ErrorText(code);
            return AppendResult::Failed;
        }
        return written == bytes.size() ? AppendResult::Written : AppendResult::Partial;
    }

private:
    HANDLE file_;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& reason) {
    const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = win32ErrorText(GetLastError());
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(file);
}

}  // namespace platform
