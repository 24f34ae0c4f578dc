// Conversions between the build's native strings, UTF-8 and the ANSI code page.
#include "app/native_string.h"

#include "platform/system/system.h"
#include "platform/system/system_text.h"

namespace app {
// Converts text at the core's edges through the platform layer. With byte strings only the UTF-8
// pair needs a code-page step; with UTF-16 strings the ANSI pair does, by way of UTF-8.
inline namespace QUILLON_BUILD_NS {

#ifdef QUILLON_ANSI_BUILD

NativeString NativeFromUtf8(std::string_view utf8) { return platform::utf8ToAnsi(utf8); }
std::string Utf8FromNative(const NativeString& text) { return platform::ansiToUtf8(text); }
NativeString NativeFromAnsi(std::string_view ansi) { return NativeString(ansi); }
std::string AnsiFromNative(const NativeString& text) { return text; }

#else

NativeString NativeFromUtf8(std::string_view utf8) { return platform::utf8ToUtf16Lossy(utf8); }
std::string Utf8FromNative(const NativeString& text) { return platform::utf16ToUtf8Lossy(text); }
NativeString NativeFromAnsi(std::string_view ansi) {
    return platform::utf8ToUtf16Lossy(platform::ansiToUtf8(ansi));
}
// Lossy: a character the code page lacks becomes its default character, so a path may not survive
// the way to ANSI and back.
std::string AnsiFromNative(const NativeString& text) {
    return platform::utf8ToAnsi(platform::utf16ToUtf8Lossy(text));
}

#endif

}  // namespace QUILLON_BUILD_NS
}  // namespace app
