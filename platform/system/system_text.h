// Unicode helpers shared by the registry, the registry import and the two string
// widths of the application: checking and converting UTF-8, UTF-16 and UTF-32 text.
// Strict forms report failure for malformed input (used where a malformed file must
// be refused); lossy forms put U+FFFD in place of what cannot be decoded (used where
// a text is only shown).
//
// Thread safety: pure functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// UTF-8 to code points; malformed sequences become U+FFFD.
std::u32string utf8ToUtf32Lossy(std::string_view bytes);
// Code points to UTF-8; surrogates and values above U+10FFFF become U+FFFD.
std::string utf32ToUtf8(std::u32string_view text);

// UTF-8 to UTF-16 and back; malformed input (including lone surrogates) becomes
// U+FFFD.
std::u16string utf8ToUtf16Lossy(std::string_view bytes);
std::string utf16ToUtf8Lossy(std::u16string_view text);

// Little-endian UTF-16 bytes (no byte-order mark) to UTF-8; nothing for an odd byte
// count or an unpaired surrogate.
std::optional<std::string> utf16leToUtf8Strict(std::string_view bytes);

}  // namespace platform
