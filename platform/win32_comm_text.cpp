// UTF-8 and UTF-16 through the system's converters, and the system's error texts.
#include "platform/win32_comm_text.h"

#include <windows.h>

#include <climits>

namespace platform {

// Both converters call the system twice, first without a buffer to measure and then to fill a
// string of that size. Empty input, input longer than INT_MAX and a failed measurement all give an
// empty string, so callers cannot tell them apart. The error text is fetched as UTF-16 and goes
// through the same conversion.
std::wstring utf16FromUtf8(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromUtf16(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string windowsErrorMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer;
    // placeholders such as %1 stay as text, since no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    // The text was copied above, so the system's buffer can go.
    if (buffer) ::LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied", ready to stand inside a longer message.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                             text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "Windows error " + std::to_string(code);
    return utf8FromUtf16(text);
}

}  // namespace platform
