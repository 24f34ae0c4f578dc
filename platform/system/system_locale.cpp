// The language identifier of a locale name: a table of language and region pairs
// with the identifiers Windows gives them, and a primary identifier per language
// for regions the table does not list.
#include "platform/system/system.h"

#include <cctype>
#include <string>

namespace platform {

namespace {

// language, region ("" = the language's primary identifier), identifier
struct LocaleRow {
    const char* language;
    const char* region;
    uint16_t langId;
};

constexpr LocaleRow kLocales[] = {
    {"en", "", 1033},   {"en", "us", 1033}, {"en", "gb", 2057}, {"en", "au", 3081},
    {"en", "ca", 4105}, {"en", "nz", 5129}, {"en", "ie", 6153}, {"en", "za", 7177},
    {"de", "", 1031},   {"de", "de", 1031}, {"de", "ch", 2055}, {"de", "at", 3079},
    {"de", "lu", 4103}, {"de", "li", 5127},
    {"fr", "", 1036},   {"fr", "fr", 1036}, {"fr", "be", 2060}, {"fr", "ca", 3084},
    {"fr", "ch", 4108}, {"fr", "lu", 5132},
    // Spain's modern sort order is what current systems report for es_ES.
    {"es", "", 3082},   {"es", "es", 3082}, {"es", "mx", 2058}, {"es", "ar", 11274},
    {"es", "co", 9226}, {"es", "cl", 13322}, {"es", "us", 21514},
    {"it", "", 1040},   {"it", "it", 1040}, {"it", "ch", 2064},
    {"ja", "", 1041},   {"ja", "jp", 1041},
    {"zh", "", 2052},   {"zh", "cn", 2052}, {"zh", "tw", 1028}, {"zh", "hk", 3076},
    {"zh", "sg", 4100}, {"zh", "mo", 5124},
    {"ko", "", 1042},   {"ko", "kr", 1042},
    {"nl", "", 1043},   {"nl", "nl", 1043}, {"nl", "be", 2067},
    {"pt", "", 1046},   {"pt", "br", 1046}, {"pt", "pt", 2070},
    {"ru", "", 1049},   {"sv", "", 1053},   {"pl", "", 1045},   {"cs", "", 1029},
    {"da", "", 1030},   {"fi", "", 1035},   {"nb", "", 1044},   {"no", "", 1044},
    {"el", "", 1032},   {"hu", "", 1038},   {"tr", "", 1055},   {"uk", "", 1058},
    {"he", "", 1037},   {"ar", "", 1025},   {"th", "", 1054},   {"vi", "", 1066},
};

constexpr uint16_t kUsEnglish = 1033;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

uint16_t langIdFromLocaleName(std::string_view name) {
    // language[_region][.codeset][@modifier], with '-' accepted for '_'
    const size_t cut = name.find_first_of(".@");
    const std::string_view tag = name.substr(0, cut);
    const size_t sep = tag.find_first_of("_-");
    const std::string language = lower(tag.substr(0, sep));
    const std::string region = sep == std::string_view::npos ? "" : lower(tag.substr(sep + 1));

    uint16_t primary = 0;
    for (const LocaleRow& row : kLocales) {
        if (language != row.language) continue;
        if (region == row.region) return row.langId;
        if (row.region[0] == '\0') primary = row.langId;
    }
    return primary ? primary : kUsEnglish;
}

}  // namespace platform
