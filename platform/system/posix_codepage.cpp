// The ANSI code page.  Every conversion goes through convertWithIconv(), which
// converts character by character where it must: a character the target cannot
// show (or a byte sequence the source does not define) is replaced and the rest of
// the text goes on, as the Windows conversion with its default character does.
#include "platform/system/system.h"

#include "platform/system/system_text.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

namespace platform {

namespace {

// Converts `input` from one iconv encoding to another.  `inUnit` is the size of one
// input character when it is fixed (4 for UTF-32), or 1 for byte encodings.  Where
// the input cannot be converted, `replacement` (already in the target encoding) is
// written and one input unit is skipped.  Nothing when the encodings are unknown.
std::optional<std::string> convertWithIconv(const std::string& from, const std::string& to,
                                            std::string_view input, size_t inUnit,
                                            std::string_view replacement) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char buf[1024];
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    bool flushing = false;
    while (true) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &o, &oLeft)
                                   : iconv(cd, &in, &inLeft, &o, &oLeft);
        const int err = errno;
        out.append(buf, sizeof buf - oLeft);
        if (rc != static_cast<size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // write the return to the initial shift state
            continue;
        }
        if (err == E2BIG) continue;
        if (err == EILSEQ || err == EINVAL) {
            // Unmappable character, malformed or cut-off input: replace one unit.
            out.append(replacement);
            const size_t skip = std::min(inUnit, inLeft);
            in += skip;
            inLeft -= skip;
            continue;
        }
        iconv_close(cd);
        return std::nullopt;
    }
    iconv_close(cd);
    return out;
}

std::string codesetOfLocaleName(std::string_view name) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    const size_t at = name.find('@', dot);
    return std::string(name.substr(dot + 1, at == std::string_view::npos ? at : at - dot - 1));
}

std::string utf32Bytes(std::u32string_view text) {
    // iconv's "UTF-32LE" wants little-endian units, which is how x86 and ARM hold them;
    // spell it out for any other byte order.
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (char32_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        bytes.push_back(static_cast<char>((c >> 16) & 0xFF));
        bytes.push_back(static_cast<char>((c >> 24) & 0xFF));
    }
    return bytes;
}

}  // namespace

std::string ansiCodePage() {
    const char* explicitPage = std::getenv("QUILLON_ANSI_CODEPAGE");
    if (explicitPage && *explicitPage) return explicitPage;
    // The environment's locale without touching the process's global locale.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
        std::string codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        if (!codeset.empty()) return codeset;
    }
    // A locale that is named but not installed still names its character set.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            const std::string codeset = codesetOfLocaleName(v);
            if (!codeset.empty()) return codeset;
            break;
        }
    }
    return "ANSI_X3.4-1968";  // the C locale's character set
}

std::string codePointsToAnsi(std::u32string_view text) {
    const std::string replacement(1, kAnsiDefaultChar);
    auto out = convertWithIconv("UTF-32LE", ansiCodePage(), utf32Bytes(text), 4, replacement);
    if (!out) {
        // An unknown code page: keep ASCII and replace the rest.
        std::string ascii;
        for (char32_t c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : kAnsiDefaultChar);
        return ascii;
    }
    return *out;
}

std::string utf8ToAnsi(std::string_view utf8) { return codePointsToAnsi(utf8ToUtf32Lossy(utf8)); }

std::string ansiToUtf8(std::string_view ansi) {
    auto out = convertWithIconv(ansiCodePage(), "UTF-8", ansi, 1, "\xEF\xBF\xBD");
    if (!out) return utf32ToUtf8(utf8ToUtf32Lossy(ansi));
    return *out;
}

}  // namespace platform
