// Strings at the boundary of the Windows API: our text is UTF-8, the W functions
// take UTF-16.  Also the reason for a Windows error code, in words.  Internal to
// the Win32 files of platform/.
//
// Thread safety: pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16 (malformed input becomes U+FFFD), as wchar_t for the W functions.
std::wstring wideFromUtf8(std::string_view utf8);
// UTF-16 to UTF-8 (a lone surrogate becomes U+FFFD).
std::string utf8FromWide(std::wstring_view wide);

// The system's own sentence for a Windows error code (FormatMessage), without its
// line end and final full stop; "Windows error N" when the system has none.
std::string windowsErrorMessage(uint32_t code);

// The reason for a Windows error code (GetLastError, or a registry function's
// result), in a few words: "it does not exist", "permission denied", "the disk is
// full", else the system's own message with the code.
std::string win32ErrorText(uint32_t code);

}  // namespace platform
