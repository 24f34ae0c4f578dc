// The registry import: decode the file, check its header, turn every line into a
// change, and apply all changes in one hive transaction.  The whole file is parsed
// before anything is applied, so a malformed line anywhere leaves the hive as it
// was.
#include "platform/registry/reg_import.h"

#include "platform/system/file_read.h"
#include "platform/registry/registry_tree.h"
#include "platform/system/system.h"
#include "platform/system/system_text.h"

namespace platform {

namespace {

// Turns the bytes of a registry file into an ordered list of operations and replays that list on a
// hive's tree. importRegistryFile reads and parses through readRegistryFile and parseRegistryFile,
// then runs applyRegistryScript inside hive.update. Parsing joins continued lines and hands each
// one to a LineParser, which remembers the current key between lines and appends to
// RegScript::ops, so key lines must come before their values. Problems travel back as a
// RegFileError whose line is 1-based, or 0 when no single line is to blame.
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
// Kept in lower case because keyLine folds the root before comparing. Only this full spelling
// matches; an abbreviated root counts as another hive and is skipped.
constexpr std::string_view kCurrentUser = "hkey_current_user";

// Line ends need no mention here, since splitLines has already taken them out.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The prefix must already be folded, as only `s` is folded here. The size test keeps a shorter
// text from being compared at all.
bool startsWithFolded(std::string_view s, std::string_view lowerPrefix) {
    return s.size() >= lowerPrefix.size() && foldRegName(s.substr(0, lowerPrefix.size())) == lowerPrefix;
}

bool isUtf8CodePage() {
    const std::string page = foldRegName(ansiCodePage());
    return page == "utf-8" || page == "utf8";
}

// The file's text as UTF-8, and whether it was UTF-16.
std::optional<std::string> decodeFile(std::string_view bytes, bool* utf16, RegFileError* error) {
    *utf16 = false;
    auto fail = [&](const char* reason) -> std::optional<std::string> {
        if (error) *error = RegFileError{0, reason};
        return std::nullopt;
    };
    if (bytes.starts_with("\xFF\xFE")) {
        *utf16 = true;
        // The two mark bytes are cut off first; left in, they would become a character in front of
        // the header and the header comparison would fail.
        auto text = utf16leToUtf8Strict(bytes.substr(2));
        if (!text) return fail("malformed UTF-16LE");
        return text;
    }
    if (bytes.starts_with("\xFE\xFF")) return fail("big-endian UTF-16 is not supported");
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        if (!isValidUtf8(bytes)) return fail("malformed UTF-8");
        return std::string(bytes);
    }
    // Without a mark, UTF-8 is tried before the code page. Plain ASCII passes here, and so does
    // 8-bit text whose bytes happen to form valid UTF-8.
    if (isValidUtf8(bytes)) return std::string(bytes);
    // 8-bit text in the ANSI code page; there is nothing to fall back to when that
    // code page is UTF-8 itself.
    if (isUtf8CodePage()) return fail("malformed UTF-8");
    return ansiToUtf8(bytes);
}

// Accepts CRLF, lone CR and lone LF. Blank lines are kept as empty entries so that an index plus
// one is the line number in the file, while a final line end adds no extra entry: "a\r\n\r\nb"
// gives "a", "" and "b". The views point into `text`, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // Steps over the LF of a CRLF pair, which would otherwise count as a second, empty line
        // and shift later line numbers.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A quoted string at s[pos] == '"'; `pos` ends past the closing quote.
std::optional<std::string> parseQuoted(std::string_view s, size_t& pos) {
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        // A backslash that is the last character has nothing to escape and is kept; the loop then
        // ends and the string is reported as unclosed.
        if (c != '\\' || i + 1 >= s.size()) {
            out.push_back(c);
            continue;
        }
        const char next = s[++i];
        switch (next) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        default:  // not an escape: both characters stand
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return std::nullopt;  // no closing quote
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight digits are the most that fit 32 bits, so the limit rules out overflow in the
// multiplication below. Empty text is refused, not read as zero.
std::optional<uint32_t> parseHexNumber(std::string_view s) {
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        const int d = hexValue(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// "00,1f, a0" -> bytes; empty list allowed.
std::optional<std::string> parseHexBytes(std::string_view s) {
    std::string out;
    s = trimRight(trimLeft(s));
    if (s.empty()) return out;
    while (true) {
        const size_t comma = s.find(',');
        const std::string_view item = trimRight(trimLeft(s.substr(0, comma)));
        // Two digits at most keep each item within one byte, and a single digit is accepted: "a"
        // is 0x0a. An empty item is refused, so "01,,02" and a trailing comma both fail.
        if (item.empty() || item.size() > 2) return std::nullopt;
        const auto v = parseHexNumber(item);
        if (!v) return std::nullopt;
        out.push_back(static_cast<char>(*v));
        if (comma == std::string_view::npos) return out;
        s = s.substr(comma + 1);
    }
}

// hex(1) and hex(2) data as text: UTF-16LE in version 5 files, 8-bit text in
// REGEDIT4 files; the string ends at its first NUL, as a read of it would.
std::optional<std::string> stringFromHex(const std::string& bytes, RegFileFormat format) {
    std::string text;
    if (format == RegFileFormat::Version5) {
        // Clears the lowest bit of the size, dropping a stray odd byte that cannot form a UTF-16
        // unit: 7 bytes become 6.
        std::string even = bytes.substr(0, bytes.size() & ~size_t{1});
        auto t = utf16leToUtf8Strict(even);
        if (!t) return std::nullopt;
        text = std::move(*t);
    } else {
        text = isValidUtf8(bytes) ? bytes : ansiToUtf8(bytes);
    }
    // Bytes 41 00 42 00 00 00 in a version 5 file decode to "AB" plus a NUL, and "AB" is kept.
    // Data without a NUL is kept whole.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Holds the state that carries over from one line to the next. It writes into the caller's script
// by reference, so the script must outlive it. Both line methods expect a trimmed, non-empty line
// and return nullopt on success.
struct LineParser {
    LineParser(RegFileFormat f, RegScript& s) : format(f), script(s) {}
    RegFileFormat format;
    RegScript& script;
    // The key that value lines apply to: none before the first key line, "skipped"
    // under a key of another hive or a deleted key.
    enum class Scope { None, Key, Skipped } scope = Scope::None;
    std::string keyPath;

    // A reason when the line is malformed.
    std::optional<std::string> keyLine(std::string_view line) {
        // This test also guards the substr below: a lone "[" fails it, so the line has at least
        // two characters from here on.
        if (line.back() != ']') return "key line without ']'";
        std::string_view inner = line.substr(1, line.size() - 2);
        const bool remove = !inner.empty() && inner.front() == '-';
        if (remove) inner.remove_prefix(1);
        const size_t slash = inner.find('\\');
        const std::string_view root = inner.substr(0, slash);
        const std::string_view path =
            slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
        if (root.empty()) return "key line without a hive";
        const auto parts = splitKeyPath(path);
        // Beyond the limits the whole file is refused, whichever hive the key is in.
        if (auto problem = keyPathProblem(parts)) return problem;
        std::string normalized;
        for (std::string_view part : parts) {
            if (!normalized.empty()) normalized += '\\';
            normalized += part;
        }
        // Such keys are counted, not treated as errors, so a file that mixes hives still imports
        // its user part. "[-HKEY_CURRENT_USER]" has an empty path and lands here too.
        if (foldRegName(root) != kCurrentUser || (remove && normalized.empty())) {
            // Another hive, or an attempt to delete the whole user hive.
            ++script.skippedKeys;
            scope = Scope::Skipped;
            return std::nullopt;
        }
        RegImportOp op;
        op.kind = remove ? RegImportOp::Kind::DeleteKey : RegImportOp::Kind::CreateKey;
        op.keyPath = normalized;
        script.ops.push_back(std::move(op));
        // Values listed under a deleted key must not reach the script, since a SetValue operation
        // would create the key again.
        scope = remove ? Scope::Skipped : Scope::Key;
        keyPath = normalized;
        return std::nullopt;
    }

    // Parses the name, then "=", then picks the data form by its first characters. The scope is
    // consulted again only at the end, so a malformed value is an error even under a skipped key.
    std::optional<std::string> valueLine(std::string_view line) {
        if (scope == Scope::None) return "value before any key";
        RegValue value;
        size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;  // the default value, name ""
        } else {
            auto name = parseQuoted(line, pos);
            if (!name) return "value name without closing quote";
            // The limit is counted in UTF-16 units, not UTF-8 bytes, so a character outside the
            // basic plane counts as two.
            if (utf8ToUtf16Lossy(*name).size() > kMaxValueNameUnits)
                return "value name longer than " + std::to_string(kMaxValueNameUnits) +
                       " characters";
            value.name = std::move(*name);
        }
        std::string_view rest = trimLeft(line.substr(pos));
        if (rest.empty() || rest.front() != '=') return "value without '='";
        rest = trimRight(trimLeft(rest.substr(1)));
        if (rest.empty()) return "value without data";

        RegImportOp op;
        op.keyPath = keyPath;
        // Only a bare "-" deletes; a quoted "-" is an ordinary one-character string and takes the
        // next branch.
        if (rest == "-") {
            op.kind = RegImportOp::Kind::DeleteValue;
        } else if (rest.front() == '"') {
            size_t end = 0;
            auto text = parseQuoted(rest, end);
            if (!text) return "string without closing quote";
            // `rest` is already trimmed, so anything left after the quote is real text, including
            // a ";" remark.
            if (end != rest.size()) return "text after the closing quote";
            value.type = kRegSz;
            value.data = std::move(*text);
            op.kind = RegImportOp::Kind::SetValue;
        } else if (startsWithFolded(rest, "dword:")) {
            const auto v = parseHexNumber(rest.substr(6));
            if (!v) return "bad dword";
            value.type = kRegDword;
            // Stores the number low byte first, whatever the machine's byte order: dword:12345678
            // becomes the bytes 78 56 34 12.
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((*v >> (8 * i)) & 0xFF));
            op.kind = RegImportOp::Kind::SetValue;
        } else if (startsWithFolded(rest, "hex")) {
            std::string_view hexForm = rest.substr(3);
            value.type = kRegBinary;
            if (!hexForm.empty() && hexForm.front() == '(') {
                const size_t close = hexForm.find(')');
                if (close == std::string_view::npos) return "bad hex type";
                // The type is written in hexadecimal, so "hex(b):" gives type 11. Empty
                // parentheses are refused by parseHexNumber.
                const auto t = parseHexNumber(hexForm.substr(1, close - 1));
                if (!t) return "bad hex type";
                value.type = *t;
                hexForm = hexForm.substr(close + 1);
            }
            if (hexForm.empty() || hexForm.front() != ':') return "hex without ':'";
            auto bytes = parseHexBytes(hexForm.substr(1));
            if (!bytes) return "bad hex bytes";
            if (isStringType(value.type)) {
                auto text = stringFromHex(*bytes, format);
                if (!text) return "hex(1) or hex(2) data that is not text";
                value.data = std::move(*text);
            } else {
                value.data = std::move(*bytes);
            }
            op.kind = RegImportOp::Kind::SetValue;
        } else {
            return "unknown value data";
        }
        // Tested after the parsing above so that a skipped value is still checked for form before
        // it is counted.
        if (scope == Scope::Skipped) {
            ++script.skippedValues;
            return std::nullopt;
        }
        op.value = std::move(value);
        script.ops.push_back(std::move(op));
        return std::nullopt;
    }
};

}  // namespace

std::optional<RegScript> parseRegistryFile(std::string_view bytes, RegFileError* error) {
    bool utf16 = false;
    const auto text = decodeFile(bytes, &utf16, error);
    if (!text) return std::nullopt;
    const auto lines = splitLines(*text);
    if (lines.empty()) {
        if (error) *error = RegFileError{0, "empty file"};
        return std::nullopt;
    }
    RegScript script;
    // Only the right side is trimmed, and the comparison is exact in case, so a header with
    // leading blanks is refused.
    const std::string_view header = trimRight(lines[0]);
    if (header == kHeader5) {
        script.format = RegFileFormat::Version5;
    } else if (header == kHeader4) {
        script.format = RegFileFormat::Regedit4;
    } else {
        if (error) *error = RegFileError{1, "not a registry file (header)"};
        return std::nullopt;
    }

    LineParser parser(script.format, script);
    for (size_t i = 1; i < lines.size(); ++i) {
        // Taken before continuation lines advance `i`, so an error in a joined value names the
        // line where the value starts.
        const size_t lineNo = i + 1;
        std::string line(trimRight(trimLeft(lines[i])));
        if (line.empty() || line.front() == ';') continue;
        // Hex data goes on over lines that end in a backslash.
        while (line.front() != '[' && line.back() == '\\' && i + 1 < lines.size()) {
            // The backslash is replaced by the next line's trimmed text: "hex:01,\" followed by "
            // 02" becomes "hex:01,02". The loop repeats while the joined text still ends in a
            // backslash.
            line.pop_back();
            line += trimRight(trimLeft(lines[++i]));
            // A lone backslash followed by a blank line leaves nothing, and the loop condition
            // must not call front() or back() on an empty string.
            if (line.empty()) break;
        }
        std::optional<std::string> problem;
        if (line.empty()) {
            continue;
        } else if (line.front() == '[') {
            problem = parser.keyLine(line);
        } else if (line.front() == '"' || line.front() == '@') {
            problem = parser.valueLine(line);
        } else {
            problem = "unknown line";
        }
        if (problem) {
            if (error) *error = RegFileError{lineNo, *problem};
            return std::nullopt;
        }
    }
    return script;
}

// Replays the operations in file order, which matters: deleting a key and then creating it leaves
// a fresh one, while the reverse leaves none. Returns whether any operation reported a change.
bool applyRegistryScript(const RegScript& script, RegTree& tree) {
    bool changed = false;
    for (const RegImportOp& op : script.ops) {
        bool created = false;
        switch (op.kind) {
        case RegImportOp::Kind::CreateKey:
            // Paths beyond the limits were refused when the file was parsed.
            tree.findOrCreate(op.keyPath, &created);
            changed = changed || created;
            break;
        case RegImportOp::Kind::DeleteKey:
            // The call stands left of `||` on purpose: with `changed` first, short-circuiting
            // would skip the removal once anything had changed.
            changed = tree.remove(op.keyPath) || changed;
            break;
        case RegImportOp::Kind::SetValue:
            if (RegKeyNode* key = tree.findOrCreate(op.keyPath, &created))
                changed = key->setValue(op.value) || created || changed;
            break;
        case RegImportOp::Kind::DeleteValue:
            // Looks the key up without creating it, so deleting a value from a missing key changes
            // nothing.
            if (RegKeyNode* key = tree.find(op.keyPath)) changed = key->removeValue(op.value.name) || changed;
            break;
        }
    }
    return changed;
}

// Sets `status` on each way out, which importRegistryFile relies on since it passes an
// uninitialized variable. `status` must not be null; `error` may be.
std::optional<RegScript> readRegistryFile(const std::string& filePath, RegImportStatus* status,
                                          RegFileError* error) {
    const FileReadResult file = readRegularFile(filePath, kMaxRegFileBytes);
    if (!file.ok()) {
        if (error) *error = RegFileError{0, file.reason()};
        *status = RegImportStatus::FileUnreadable;
        return std::nullopt;
    }
    auto script = parseRegistryFile(file.content, error);
    *status = script ? RegImportStatus::Ok : RegImportStatus::NotRegistryFile;
    return script;
}

RegImportStatus importRegistryFile(const std::string& filePath, Hive& hive, RegFileError* error) {
    RegImportStatus status;
    const auto script = readRegistryFile(filePath, &status, error);
    if (!script) return status;
    std::string problem;
    // Parsing is finished before the update starts, so the hive is not touched for a file that
    // fails to read or parse. The callback passes on whether the tree changed.
    const RegStatus s =
        hive.update([&](RegTree& tree) { return applyRegistryScript(*script, tree); }, &problem);
    if (s == RegStatus::Ok) return RegImportStatus::Ok;
    if (error) *error = RegFileError{0, problem};
    return RegImportStatus::HiveFailed;
}

}  // namespace platform
