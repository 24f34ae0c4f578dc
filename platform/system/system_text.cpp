// Unicode conversions written out by hand: they are small, and the registry file
// formats need exact control over what counts as malformed.
#include "platform/system/system_text.h"

#include <cstdint>

namespace platform {

namespace {

// Converts text between UTF-8, UTF-16 and UTF-32 one code point at a time: a single decoder reads
// UTF-8, and two appenders write UTF-8 or UTF-16. The decoder moves the position on by at least
// one byte even when it fails, which is what lets the loops over it end. Lossy conversions turn a
// failure into U+FFFD, while the strict conversion and the validity check stop at the first one.
constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at `pos`; advances `pos` past it.  Nothing for a
// malformed sequence, in which case `pos` moves past the first byte only.
std::optional<char32_t> decodeUtf8(std::string_view s, size_t& pos) {
    // The caller must keep `pos` below the size, as this first read is unchecked.
    const auto b0 = static_cast<uint8_t>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    char32_t cp;
    char32_t minimum;
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so they are
    // refused below along with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1; cp = b0 & 0x1F; minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2; cp = b0 & 0x0F; minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3; cp = b0 & 0x07; minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    for (int i = 1; i <= extra; ++i) {
        if (pos + i >= s.size()) {
            ++pos;
            return std::nullopt;
        }
        const auto b = static_cast<uint8_t>(s[pos + i]);
        // Stepping over the lead byte alone keeps a good character that follows a broken sequence:
        // E2 82 41 gives two failures, then "A".
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 is an overlong zero, ED A0 80 is D800,
    // and F4 90 80 80 is 0x110000.
    if (cp < minimum || cp > 0x10FFFF || isSurrogate(cp)) {
        ++pos;
        return std::nullopt;
    }
    pos += extra + 1;
    return cp;
}

void appendUtf8(std::string& out, char32_t c) {
    // Callers pass unchecked code points and lone surrogates, and rely on this replacement.
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200, giving D83D DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (!decodeUtf8(bytes, pos)) return false;
    }
    return true;
}

std::u32string utf8ToUtf32Lossy(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) out.push_back(decodeUtf8(bytes, pos).value_or(kReplacement));
    return out;
}

std::string utf32ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

std::u16string utf8ToUtf16Lossy(std::string_view bytes) {
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) appendUtf16(out, decodeUtf8(bytes, pos).value_or(kReplacement));
    return out;
}

std::string utf16ToUtf8Lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate without its low half is taken alone, so the unit after it is still
        // read: D800 0041 gives U+FFFD, then "A".
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);  // a lone surrogate comes out as U+FFFD
    }
    return out;
}

std::optional<std::string> utf16leToUtf8Strict(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) {
        // The casts to unsigned stop a byte of 0x80 or more from sign-extending over the other
        // half.
        return static_cast<char32_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            const char32_t low = unitAt(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // Paired low halves were skipped with their high half, so one met here is unpaired.
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace platform
