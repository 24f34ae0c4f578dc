// Reading and writing the hive file's text form.
#include "platform/registry/registry_hive_format.h"

#include <charconv>
#include <cstdio>
#include <set>

namespace platform {

namespace {

// Turns a RegTree into line-based text and back. Writing walks the tree from its root and puts out
// a key line followed by that key's value lines, with names and string text escaped and other data
// in hex. Reading splits each line at its tabs before undoing the escapes, so an escaped tab
// inside a name is not taken for a separator. Value lines carry no path: they belong to the last
// key line above them, so the order of lines matters. The first failure ends the parse and yields
// no tree.
constexpr std::string_view kHeader = "QuillonHive 1";

void appendEscaped(std::string& out, std::string_view field) {
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative, pass the c
    // < 0x20 test and be escaped instead of copied.
    for (unsigned char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Room for a backslash, x, two hex digits and the terminating zero: byte 0x01
                // becomes \x01.
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A raw control byte fails the field, since appendEscaped puts those out only as escapes.
        // A carriage return before the line end is refused here too, when it falls in an escaped
        // field.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\': out.push_back('\\'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 'x': {
            // Here i stands on the x, and both digits must lie inside the field. For the three
            // characters \x4, i is 1 and 1 + 2 reaches the size 3, so the field is refused.
            if (i + 2 >= field.size()) return std::nullopt;
            const int hi = hexDigit(field[i + 1]);
            const int lo = hexDigit(field[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

// Keeps empty fields, so n tabs give n + 1 fields and a line has at least one, even when empty. An
// S line with an empty name and empty text still yields 3. The views point into the line's own
// text.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Two digits make one byte: "1b" gives 1 * 16 + 11 = 27. No digits at all is valid and gives empty
// data, which differs from the nullopt of an odd count or a bad digit.
std::optional<std::string> decodeHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

void writeValue(std::string& out, const RegValue& v) {
    if (v.type == kRegSz) {
        out += "S\t";
        appendEscaped(out, v.name);
        out += '\t';
        appendEscaped(out, v.data);
    } else {
        out += "V\t" + std::to_string(v.type) + '\t';
        appendEscaped(out, v.name);
        out += '\t';
        static const char kHex[] = "0123456789abcdef";
        for (unsigned char b : v.data) {
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    out += '\n';
}

// Keys in depth-first order, each with its values, walked with a list of our own so
// that no depth of keys can exhaust the stack.
void writeKeys(std::string& out, const RegKeyNode& root) {
    struct Visit {
        const RegKeyNode* node;
        size_t depth;  // the root is 0
    };
    // Names from below the root down to the key being visited, as views into the nodes, so the
    // tree must not change during the walk.
    std::vector<std::string_view> path;
    std::vector<Visit> pending{{&root, 0}};
    while (!pending.empty()) {
        const Visit visit = pending.back();
        pending.pop_back();
        // Cuts the path back to the parent of this key. After Software, Quillon, Upgrade at depth
        // 3, a sibling of Quillon at depth 2 keeps one name, Software, and then adds its own.
        path.resize(visit.depth > 0 ? visit.depth - 1 : 0);
        if (visit.depth > 0) path.push_back(visit.node->name());
        // The root has an empty path and gets a line, a bare K, only when it has values; they
        // would otherwise have no key line above them and parseHiveText would refuse them.
        if (!path.empty() || !visit.node->values().empty()) {
            out += 'K';
            for (std::string_view part : path) {
                out += '\t';
                appendEscaped(out, part);
            }
            out += '\n';
        }
        for (const RegValue& v : visit.node->values()) writeValue(out, v);
        const auto children = visit.node->children();
        // Pushed in reverse because the list is popped from its end, so children come out in the
        // order children() gives.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, visit.depth + 1});
    }
}

}  // namespace

std::string serializeHive(const RegTree& tree) {
    std::string out(kHeader);
    out += '\n';
    writeKeys(out, tree.root());
    return out;
}

std::optional<RegTree> parseHiveText(std::string_view text, HiveParseError* error) {
    size_t lineNo = 0;
    // Captures lineNo by reference, so the error carries the line reached at the time of the call,
    // and 0 before the first line is read.
    auto fail = [&](std::string reason) -> std::optional<RegTree> {
        if (error) *error = HiveParseError{lineNo, std::move(reason)};
        return std::nullopt;
    };
    // Catches a file cut off in mid-line, and guarantees that the search for a line end in the
    // loop below succeeds.
    if (text.empty() || text.back() != '\n') return fail("the file does not end with a line end");

    RegTree tree;
    RegKeyNode* current = nullptr;
    std::set<const RegKeyNode*> seen;  // keys that had a K line
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line != kHeader) return fail("not a hive file (header)");
            continue;
        }
        const auto fields = splitTabs(line);
        const std::string_view tag = fields[0];
        if (tag == "K") {
            // Checked before any key is made, so a hive beyond the limits is refused
            // whole, as a damaged one is.
            if (fields.size() - 1 > kMaxKeyDepth)
                return fail("key deeper than " + std::to_string(kMaxKeyDepth) + " levels");
            std::vector<std::string> names;
            for (size_t i = 1; i < fields.size(); ++i) {
                auto name = unescape(fields[i]);
                if (!name || name->empty() || name->find('\\') != std::string::npos)
                    return fail("bad key name");
                names.push_back(std::move(*name));
            }
            // Lengths are measured on the unescaped names, and before childOrCreate, which checks
            // no limits itself.
            if (auto problem = keyPathProblem({names.begin(), names.end()})) return fail(*problem);
            RegKeyNode* node = &tree.root();
            // Parents without a line of their own are created on the way. They are not put in
            // seen, so a K line for them may still follow.
            for (const std::string& name : names) node = &node->childOrCreate(name, nullptr);
            // Nodes are found by folded name, so two lines differing only in ASCII case reach the
            // same node and count as a duplicate.
            if (!seen.insert(node).second) return fail("key listed twice");
            current = node;
        } else if (tag == "S" || tag == "V") {
            if (!current) return fail("value before any key");
            RegValue value;
            std::optional<std::string> name, data;
            if (tag == "S") {
                if (fields.size() != 3) return fail("string value needs 2 fields");
                name = unescape(fields[1]);
                data = unescape(fields[2]);
            } else {
                if (fields.size() != 4) return fail("value needs 3 fields");
                const std::string_view t = fields[1];
                auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value.type);
                // from_chars stops at the first character it cannot use and still reports success,
                // so "12x" is caught only by comparing ptr with the end.
                if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
                    return fail("bad value type");
                name = unescape(fields[2]);
                data = decodeHex(fields[3]);
            }
            if (!name || !data) return fail("bad escape or hex data");
            // setValue would silently replace the earlier value, so a repeated name, compared
            // without ASCII case, has to be caught first.
            if (current->value(*name)) return fail("value listed twice");
            value.name = std::move(*name);
            value.data = std::move(*data);
            current->setValue(value);
        } else {
            return fail("unknown line");
        }
    }
    if (lineNo == 0) return fail("empty file");
    return tree;
}

}  // namespace platform
