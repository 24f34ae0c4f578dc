// The build's native strings.  The application core is compiled twice from one
// source: for `Upgrade` native strings are UTF-16 (std::u16string), for `AnsiUpgrade`
// (compiled with QUILLON_ANSI_BUILD) they are bytes in the ANSI code page
// (std::string).  Write literals with QTEXT("...") (ASCII only) and convert at the
// edges with the functions below.
//
// Everything of the core lives in the inline namespace named after the build
// (QUILLON_BUILD_NS, flavour/build_flavour.h), so the two builds' symbols can never
// be mixed up in one program.
//
// Thread safety: pure functions, callable from any thread.
#pragma once

#include "flavour/build_flavour.h"

#include <string>
#include <string_view>

#ifdef QUILLON_ANSI_BUILD
#define QTEXT(s) s
#else
#define QTEXT(s) u##s
#endif

namespace app {
inline namespace QUILLON_BUILD_NS {

#ifdef QUILLON_ANSI_BUILD
using NativeChar = char;
#else
using NativeChar = char16_t;
#endif
using NativeString = std::basic_string<NativeChar>;

// UTF-8 (registry texts, file names) to native and back.  In the ANSI build what
// the code page cannot show becomes its default character.
NativeString NativeFromUtf8(std::string_view utf8);
std::string Utf8FromNative(const NativeString& text);

// ANSI code page bytes to native and back: the narrow strings that the serial
// library takes (port names, file paths) and the language files' converted texts.
NativeString NativeFromAnsi(std::string_view ansi);
std::string AnsiFromNative(const NativeString& text);

}  // namespace QUILLON_BUILD_NS
}  // namespace app
