// Text at the boundary of the Windows API for the serial device and the port list:
// our strings are UTF-8, the W functions take UTF-16, and a Windows error code has
// the system's own sentence for it.
//
// Thread safety: pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::wstring_view text);

// FormatMessage's text for a Windows error code, without its line end and final
// full stop; "Windows error N" when the system has no text for it.
std::string windowsErrorMessage(unsigned long code);

}  // namespace platform
