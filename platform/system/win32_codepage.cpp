// The ANSI code page on Windows: the system's (GetACP), or the one
// $QUILLON_ANSI_CODEPAGE names ("UTF-8", "CP1252", "windows-1252" or "1252"), with
// the conversions of the system.  A character the code page has no equivalent for
// becomes the default character on its own; no best-fit look-alike is put in its
// place.
#include "platform/system/system.h"

#include "platform/system/system_text.h"
#include "platform/system/win32_text.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

namespace platform {

namespace {

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The number of a code page name; 0 when it names none.
UINT codePageNumber(std::string_view name) {
    std::string n = folded(name);
    if (n == "utf-8" || n == "utf8") return CP_UTF8;
    for (std::string_view prefix : {"windows-", "cp"}) {
        if (n.rfind(prefix, 0) == 0) {
            n.erase(0, prefix.size());
            break;
        }
    }
    if (n.empty() || n.size() > 5) return 0;
    UINT number = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return IsValidCodePage(number) ? number : 0;
}

UINT codePage() {
    const char* explicitPage = std::getenv("QUILLON_ANSI_CODEPAGE");
    if (explicitPage && *explicitPage) {
        if (const UINT number = codePageNumber(explicitPage)) return number;
    }
    return GetACP();
}

constexpr UINT kGb18030 = 54936;  // the one ANSI-like code page beyond the BMP

// Code points as the W functions take them.  A character beyond U+FFFF is one
// default character in a code page that has none of them (the system would give
// one per surrogate); a surrogate code point is malformed and becomes U+FFFD.
std::wstring wideFor(UINT page, std::u32string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c <= 0xFFFF) {
            wide.push_back(static_cast<wchar_t>(c));
        } else if (page != kGb18030) {
            wide.push_back(static_cast<wchar_t>(kAnsiDefaultChar));
        } else {
            c -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return wide;
}

std::string toPage(UINT page, std::u32string_view text) {
    if (page == CP_UTF8) return utf32ToUtf8(text);
    const std::wstring wide = wideFor(page, text);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const char defaultChar = kAnsiDefaultChar;
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, &defaultChar, nullptr);
    if (n <= 0) {
        // A code page that takes no flags (and no default character) of its own.
        flags = 0;
        n = WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (n <= 0) return std::string(wide.size(), kAnsiDefaultChar);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(page, flags, wide.data(), size, out.data(), n,
                        flags ? &defaultChar : nullptr, nullptr);
    return out;
}

}  // namespace

std::string ansiCodePage() {
    const UINT page = codePage();
    return page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page);
}

std::string codePointsToAnsi(std::u32string_view text) { return toPage(codePage(), text); }

std::string utf8ToAnsi(std::string_view utf8) {
    return toPage(codePage(), utf8ToUtf32Lossy(utf8));
}

std::string ansiToUtf8(std::string_view ansi) {
    const UINT page = codePage();
    if (ansi.empty()) return {};
    if (page == CP_UTF8) return utf32ToUtf8(utf8ToUtf32Lossy(ansi));
    const int size = static_cast<int>(ansi.size());
    const int n = MultiByteToWideChar(page, 0, ansi.data(), size, nullptr, 0);
    if (n <= 0) return utf32ToUtf8(utf8ToUtf32Lossy(ansi));
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, 0, ansi.data(), size, wide.data(), n);
    return utf8FromWide(wide);
}

}  // namespace platform
