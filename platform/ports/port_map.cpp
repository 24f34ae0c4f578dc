// Parsing of the per-user port map file.  Lenient on layout (blank lines, comments,
// spaces, CR LF line ends, a byte-order mark), strict on content: a line that is not
// a COM name, "=" and a usable target is ignored, so a typo can never make a port
// name open something unexpected.
#include "platform/ports/port_map.h"

#include "platform/system/file_read.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace platform {

namespace {

// The last port map read, parsed: a run resolves every port name through the list,
// and reading and parsing a large map for each of them would cost more than the
// run.  Taken again only when the file's stamp changed.
struct ReadPortMap {
    std::string path;
    FileStamp stamp;
    std::vector<PortMapEntry> entries;
};

std::mutex g_portMapMutex;
std::optional<ReadPortMap> g_lastPortMap;  // guarded by g_portMapMutex

}  // namespace

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool startsWithCom(std::string_view name) {
    return name.size() > 3 && (name[0] == 'C' || name[0] == 'c') &&
           (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm');
}

// A target is an absolute device path or a backend name ("sim:forte": a prefix of
// letters, digits, '_' or '-' and a colon).  A relative name would be looked up in
// whatever the current directory is, and a COM name would point at another entry.
bool isUsableTarget(std::string_view target) {
    if (target.empty()) return false;
    if (target.front() == '/') return true;
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return isAlnum(c) || c == '_' || c == '-'; });
}

}  // namespace

bool looksLikeComName(std::string_view name) {
    return startsWithCom(name) && std::all_of(name.begin() + 3, name.end(), isDigit);
}

std::string comNameOf(std::string_view name) {
    if (!looksLikeComName(name) || name[3] == '0') return {};
    return "COM" + std::string(name.substr(3));
}

std::vector<PortMapEntry> parsePortMap(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());

    std::vector<PortMapEntry> entries;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;

        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string comName = comNameOf(trim(line.substr(0, equals)));
        const std::string_view target = trim(line.substr(equals + 1));
        if (comName.empty() || !isUsableTarget(target)) continue;

        entries.push_back({comName, std::string(target), lineNumber});
    }
    // Keep each name's last entry: one pass to find it, one to keep it in place.
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < entries.size(); ++i) last[entries[i].comName] = i;
    std::vector<PortMapEntry> kept;
    kept.reserve(last.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (last.at(entries[i].comName) == i) kept.push_back(std::move(entries[i]));
    return kept;
}

namespace {

// Brings the kept map up to date with the file at `path` (under g_portMapMutex):
// the kept entries, or null when the file is missing or refused.
const std::vector<PortMapEntry>* keptPortMapLocked(const std::string& path, std::string* problem) {
    const std::optional<FileStamp> now = fileStampOf(path);
    if (now && g_lastPortMap && g_lastPortMap->path == path && g_lastPortMap->stamp == *now)
        return &g_lastPortMap->entries;
    g_lastPortMap.reset();
    const FileReadResult file = readRegularFile(path, kMaxPortMapBytes);
    if (file.error == FileReadError::NotFound) return nullptr;
    if (!file.ok()) {
        if (problem) *problem = "the port map " + path + " is not read: " + file.reason();
        return nullptr;
    }
    g_lastPortMap = ReadPortMap{path, file.stamp, parsePortMap(file.content)};
    return &g_lastPortMap->entries;
}

}  // namespace

std::vector<PortMapEntry> readPortMap(const std::string& path, std::string* problem) {
    if (path.empty()) return {};
    std::lock_guard lock(g_portMapMutex);
    const std::vector<PortMapEntry>* entries = keptPortMapLocked(path, problem);
    return entries ? *entries : std::vector<PortMapEntry>{};
}

std::optional<std::string> portMapTarget(const std::string& path, std::string_view comName) {
    if (path.empty()) return std::nullopt;
    std::lock_guard lock(g_portMapMutex);
    const std::vector<PortMapEntry>* entries = keptPortMapLocked(path, nullptr);
    if (!entries) return std::nullopt;
    for (const PortMapEntry& entry : *entries)
        if (entry.comName == comName) return entry.target;
    return std::nullopt;
}

}  // namespace platform
