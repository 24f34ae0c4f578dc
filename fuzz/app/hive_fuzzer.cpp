// The hive file: whatever parses must serialise to a text that parses to the same
// tree, and serialising that gives the same text again.
#include "platform/registry/registry_hive_format.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tree = platform::parseHiveText(text, nullptr);
    if (!tree) return 0;
    const std::string written = platform::serializeHive(*tree);
    const auto again = platform::parseHiveText(written, nullptr);
    if (!again || !(*again == *tree) || platform::serializeHive(*again) != written) std::abort();
    return 0;
}
