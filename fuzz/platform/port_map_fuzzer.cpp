// The port map: every entry kept is a COM name and a usable target from a line of
// the text, each name once, in the order of the lines that gave them.
#include "platform/ports/port_map.h"

#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = platform::parsePortMap(text);
    std::set<std::string> names;
    int lastLine = 0;
    for (const auto& e : entries) {
        if (platform::comNameOf(e.comName) != e.comName || e.target.empty()) std::abort();
        if (!names.insert(e.comName).second || e.line <= lastLine) std::abort();
        if (text.find(e.target) == std::string_view::npos) std::abort();
        lastLine = e.line;
    }
    return 0;
}
