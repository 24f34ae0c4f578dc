// UTF-16 conversions for the W functions and error texts for Windows error codes.
#include "platform/system/win32_text.h"

#include "platform/system/system_text.h"

#include <windows.h>

namespace platform {

std::wstring wideFromUtf8(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16Lossy(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string utf8FromWide(std::wstring_view wide) {
    return utf16ToUtf8Lossy(std::u16string(wide.begin(), wide.end()));
}

namespace {
// FormatMessage's sentence for the code, trimmed; "" when the system has none.
std::string systemSentence(uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer) text = utf8FromWide(std::wstring_view(buffer, n));
    if (buffer) LocalFree(buffer);
    // The system's messages end in a full stop and a line end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    return text;
}
}  // namespace

std::string windowsErrorMessage(uint32_t code) {
    std::string text = systemSentence(code);
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

std::string win32ErrorText(uint32_t code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "it does not exist";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "another program has it open";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    default: break;
    }
    std::string text = systemSentence(code);
    if (text.empty()) text = "system error";
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
