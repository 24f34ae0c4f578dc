// The text catalog: every translatable text comes from here, from the table that a
// language file filled (ANSI build) or from the registry (Unicode build).  Registry
// lookups are not cached: each reads the hive anew, so texts that start-up's import
// wrote are seen.
#include "app/catalog.h"

#include "app/upgrade_app.h"
#include "platform/registry/registry.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

std::string ApplyCommaRule(std::string_view raw) {
    std::string joined;
    bool any = false;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t comma = raw.find(',', start);
        if (comma == std::string_view::npos) comma = raw.size();
        if (comma > start) {
            if (any) joined += "\r\n";
            joined.append(raw.substr(start, comma - start));
            any = true;
        }
        start = comma + 1;
    }
    return any ? joined : std::string(raw);
}

namespace {

// One read of the catalog's registry layout.  The toolkit's profile reader opens
// every key along the path for reading and writing and so creates the missing ones,
// empty; a value that is missing or not a string reads as "".
std::string ReadProfileString(const std::string& keyPath, std::string_view name) {
    std::string value;
    if (platform::regCreateKeyAndQueryString(platform::RegRoot::CurrentUser, keyPath, name,
                                             &value) != platform::RegStatus::Ok)
        return {};
    return value;
}

}  // namespace

NativeString CUpgradeApp::GetCatalogText(uint32_t langId, std::string_view key, int section,
                                         int index) const {
    if (m_bUseLangFile) {
        const int slot = catalog::CatalogSlot(section, index);
        return slot < 0 ? NativeString() : m_texts[static_cast<size_t>(slot)];
    }
    const std::string base = RegistryBaseKey() + "\\";
    std::string languageKey = std::to_string(langId);
    if (ReadProfileString(base + languageKey, "Language").empty()) {
        languageKey = "1033";
    } else {
        const std::string lcid = ReadProfileString(base + languageKey, "LCID");
        if (!lcid.empty()) languageKey = lcid;  // a key name, taken as it is
    }
    const std::string raw =
        ReadProfileString(base + languageKey + std::string(catalog::CatalogSectionSubKey(section)), key);
    return NativeFromUtf8(ApplyCommaRule(raw));
}

void CUpgradeApp::StoreCatalogText(const NativeString& value, int section, int index) {
    const int slot = catalog::CatalogSlot(section, index);
    if (slot >= 0) m_texts[static_cast<size_t>(slot)] = value;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
