// Language files: the loader's whole path from file bytes to table slots, in a
// double-byte code page so that the conversion's replacement paths run too.  Every
// stored text must belong to a slot.
#include "app/language_file.h"
#include "catalog/catalog_keys.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QUILLON_ANSI_CODEPAGE", "CP932", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = app::LanguageFileText(bytes);
    app::ParseLanguageText(text, [](int section, int index, const std::string&) {
        if (catalog::CatalogSlot(section, index) < 0) std::abort();
    });
    app::ParseCatalogKey(bytes.substr(0, 16));
    app::DecodeCatalogValue(bytes);
    return 0;
}
