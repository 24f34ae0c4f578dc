// Registry files: parsing, applying to a tree, and the hive file of the result,
// which must read back as the same tree.
#include "platform/registry/reg_import.h"
#include "platform/registry/registry_hive_format.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QUILLON_ANSI_CODEPAGE", "CP1252", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto script = platform::parseRegistryFile(bytes, nullptr);
    if (!script) return 0;
    platform::RegTree tree;
    platform::applyRegistryScript(*script, tree);
    const auto again = platform::parseHiveText(platform::serializeHive(tree), nullptr);
    if (!again || !(*again == tree)) std::abort();
    return 0;
}
