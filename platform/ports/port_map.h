// The per-user port map: a text file that gives further COM names to device paths
// and simulated interfaces ("COM7 = /dev/ttyUSB3", "COM10 = sim:forte"), and the
// rule for what counts as a COM name.  The format is described in docs/ports.md.
//
// Thread safety: the functions touch only their arguments, but for readPortMap,
// which keeps the last map it read under a lock of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PortMapEntry {
    std::string comName;  // upper case: "COM10"
    std::string target;   // "/dev/ttyUSB0" or "sim:forte"
    int line = 0;         // 1-based line of the file it came from
};

// "COM" and a number from 1 with no leading zero, in any case; returns it upper-case,
// or an empty string when `name` is no COM name.
std::string comNameOf(std::string_view name);

// True for "COM" followed by digits only, in any case ("com007" included).
bool looksLikeComName(std::string_view name);

// The largest port map read: far more entries than any machine has ports.
inline constexpr std::size_t kMaxPortMapBytes = 1u << 20;

// The entries of a port map file's text, in file order; malformed lines are left out.
// A COM name given twice keeps its last line (and the place of that line).  Linear in
// the text's length.
std::vector<PortMapEntry> parsePortMap(std::string_view text);

// The entries of the file at `path`; none when it is missing or cannot be read.  A
// FIFO, device or folder is refused at once, and so is a file larger than
// kMaxPortMapBytes; `problem` (when given) then gets a sentence naming the file and
// the reason.  A missing file is no problem: it is the same as an empty one.  The
// last map read is kept, parsed, and the file read again only when its stamp (identity,
// size, times: file_read.h) changed, so a run that resolves many names reads it once.
// Safe on any thread.
std::vector<PortMapEntry> readPortMap(const std::string& path, std::string* problem = nullptr);

// The target the file at `path` gives the COM name `comName` (upper case), read as
// readPortMap reads it; nothing when the map has no such entry or cannot be read.
std::optional<std::string> portMapTarget(const std::string& path, std::string_view comName);

}  // namespace platform
