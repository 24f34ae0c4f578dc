// The language-file loader.  Its rules are deliberately the loader's own, not a
// general text parser's: keys are not trimmed, a quoted key yields the value "=",
// an empty key or value ends the file, and the UTF-8 decoder accepts overlong forms.
// Files written for the ANSI build depend on exactly this behaviour.
#include "app/language_file.h"

#include "app/upgrade_app.h"
#include "platform/system/file_read.h"
#include "platform/system/system.h"

#include <vector>

namespace app {
inline namespace QUILLON_BUILD_NS {

namespace {

int HexField(std::string_view field) {
    int value = 0;
    for (char c : field) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return -1;
        value = value * 16 + d;
    }
    return value;
}

std::string_view FieldAt(std::string_view key, size_t start) {
    if (start >= key.size()) return {};
    return key.substr(start, 2);
}

// A language file holds a few hundred texts; a larger file is no language file.
constexpr size_t kMaxLanguageFileBytes = 1u << 20;

// A folder, FIFO or device is refused at once, never waited on.
bool ReadFile(const std::string& path, std::string* out) {
    platform::FileReadResult file = platform::readRegularFile(path, kMaxLanguageFileBytes);
    if (!file.ok()) return false;
    *out = std::move(file.content);
    return true;
}

}  // namespace

std::string LanguageFileText(std::string_view bytes) {
    std::string text;
    size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        pos = next;
        const size_t nul = line.find('\0');
        if (nul != std::string_view::npos) line = line.substr(0, nul);
        if (first && line.size() >= 3 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        first = false;
        text.append(line);
        text += "\r\n";
    }
    return text;
}

std::pair<int, int> ParseCatalogKey(std::string_view key) {
    return {HexField(FieldAt(key, 4)), HexField(FieldAt(key, 6))};
}

std::optional<std::string> DecodeCatalogValue(std::string_view value) {
    // Code points up to U+FFFF go to the code page; what lies beyond has no ANSI
    // form and becomes the default character.  Runs are converted separately so the
    // default character stands exactly where that character stood.
    std::string ansi;
    std::u32string run;
    auto flush = [&] {
        if (!run.empty()) ansi += platform::codePointsToAnsi(run);
        run.clear();
    };
    size_t i = 0;
    while (i < value.size()) {
        const auto b = static_cast<uint8_t>(value[i++]);
        if (b < 0x80) {
            run.push_back(b);
            continue;
        }
        if (b < 0xC0) return std::nullopt;  // a continuation byte where a character starts
        int extra;
        uint32_t cp;
        if (b < 0xE0) { extra = 1; cp = b - 0xC0u; }
        else if (b < 0xF0) { extra = 2; cp = b - 0xE0u; }
        else if (b < 0xF8) { extra = 3; cp = b - 0xF0u; }
        else if (b < 0xFC) { extra = 4; cp = b - 0xF8u; }
        else { extra = 5; cp = b - 0xFCu; }
        for (int k = 0; k < extra; ++k) {
            if (i >= value.size()) return std::nullopt;
            const auto c = static_cast<uint8_t>(value[i++]);
            if (c < 0x80 || c > 0xBF) return std::nullopt;
            cp = cp * 64 + (c - 0x80u);
        }
        if (cp >= 0x10000) {
            if (cp - 0x10000 >= 0x1000000) return std::nullopt;
            flush();
            ansi.push_back(platform::kAnsiDefaultChar);
        } else {
            run.push_back(cp);
        }
    }
    flush();
    // The converted text is a C string: it ends at its first NUL.
    const size_t nul = ansi.find('\0');
    if (nul != std::string::npos) ansi.resize(nul);
    if (ansi.size() >= 2 && ansi[ansi.size() - 2] == '"') {
        ansi.resize(ansi.size() - 2);
    } else if (!ansi.empty() && ansi.back() == '"') {
        ansi.pop_back();
    }
    return ansi;
}

void ParseLanguageText(std::string_view text,
                       const std::function<void(int, int, const std::string&)>& store) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (pieces.empty() || pieces[0] != kLanguageFileHeader) return;

    for (size_t n = 1; n < pieces.size(); ++n) {
        const std::string_view line = pieces[n];
        if (line.front() == ';') continue;
        size_t p = 0;
        while (p < line.size() && (line[p] == '=' || line[p] == '"')) ++p;
        const size_t keyStart = p;
        while (p < line.size() && line[p] != '=' && line[p] != '"') ++p;
        const std::string_view key = line.substr(keyStart, p - keyStart);
        if (key.empty()) return;
        std::string_view valueBytes;
        if (p < line.size()) {
            size_t v = p + 1;  // just past the byte that ended the key
            while (v < line.size() && line[v] == '"') ++v;
            size_t e = v;
            while (e < line.size() && line[e] != '"') ++e;
            valueBytes = line.substr(v, e - v);
        }
        if (valueBytes.empty()) return;
        const auto [section, index] = ParseCatalogKey(key);
        if (catalog::CatalogSlot(section, index) < 0) continue;
        if (auto decoded = DecodeCatalogValue(valueBytes)) store(section, index, *decoded);
    }
}

void CUpgradeApp::LoadLanguageFile(uint32_t langId) {
    const std::string folder = Utf8FromNative(m_strWorkDir);
    std::string bytes;
    if (!ReadFile(folder + "Lang/" + std::to_string(langId) + ".txt", &bytes) &&
        !ReadFile(folder + "Lang/1033.txt", &bytes))
        return;
    m_langFileText = LanguageFileText(bytes);
    ParseLanguageText(m_langFileText, [this](int section, int index, const std::string& ansi) {
        StoreCatalogText(NativeFromAnsi(ansi), section, index);
    });
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
