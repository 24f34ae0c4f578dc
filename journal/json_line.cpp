#include "journal/json_line.h"

#include <cstdint>
#include <cstdio>

namespace journal {

namespace {

// The length of the valid UTF-8 sequence at `s[at]`, or 0.
std::size_t Utf8Length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b = byte(at);
    std::size_t n = 0;
    uint32_t code = 0;
    if (b >= 0xC2 && b <= 0xDF) { n = 2; code = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; code = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; code = b & 0x07; }
    else return 0;
    if (at + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values above U+10FFFF are not UTF-8.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

void JsonLine::Key(std::string_view key) {
    if (body_.size() > 1) body_ += ',';
    body_ += JsonQuoted(key);
    body_ += ':';
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view value) {
    Key(key);
    body_ += JsonQuoted(value);
    return *this;
}

JsonLine& JsonLine::Add(std::string_view key, const std::optional<std::string>& value) {
    if (value) return Add(key, std::string_view(*value));
    Key(key);
    body_ += "null";
    return *this;
}

JsonLine& JsonLine::Add(std::string_view key, long long value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::AddSeconds(std::string_view key, double seconds) {
    // Whole milliseconds by hand: printf's decimal point follows the locale.
    Key(key);
    const long long ms = seconds > 0 ? static_cast<long long>(seconds * 1000.0 + 0.5) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    body_ += text;
    return *this;
}

JsonLine& JsonLine::AddBool(std::string_view key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

}  // namespace journal
