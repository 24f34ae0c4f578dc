// UTF-8 and UTF-16 for the test support's Windows files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace test_support {

// Converts text between UTF-8 and UTF-16 with two calls of the Windows API each way: the first
// measures, the second fills a string of that size. Empty input returns early, because the API
// treats a length of zero as an error.
inline std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A measured size of 0 means the conversion failed; the caller then gets an empty string.
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

inline std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                              nullptr);
    }
    return out;
}

}  // namespace test_support
