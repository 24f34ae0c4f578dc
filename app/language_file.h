// The language files of the ANSI build: "<work folder>Lang/<language id>.txt", UTF-8
// text whose first line is ";!@Language@!UTF-8!" and whose entries "ppppSSII=text"
// fill the catalog's table (section SS and index II in hexadecimal).  The loader
// itself is CUpgradeApp::LoadLanguageFile; the steps it is made of are here so that
// tests and the fuzz target can reach each one.
//
// Thread safety: pure functions (DecodeCatalogValue reads the environment for the
// ANSI code page).
#pragma once

#include "app/native_string.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace app {
inline namespace QUILLON_BUILD_NS {

inline constexpr std::string_view kLanguageFileHeader = ";!@Language@!UTF-8!";

// The file's bytes as the loader keeps them: read line by line (a line ends at LF,
// which is dropped; a CR stays; a line ends at its first NUL byte, as a C string
// would), a leading EF BB BF removed from the first line when that line has at least
// three bytes, every line followed by CR LF.
std::string LanguageFileText(std::string_view fileBytes);

// (section, index) from the key's characters 5-6 and 7-8 (1-based), each read as
// hexadecimal; -1 for a field with another character, 0 for an empty field.
std::pair<int, int> ParseCatalogKey(std::string_view key);

// The value's UTF-8 decoded (with the loader's own rules: overlong forms pass,
// sequences of up to six bytes) and converted to the ANSI code page; nothing when
// the value is rejected.  A closing double quote (or a double quote and one more
// character) at the end is dropped.
std::optional<std::string> DecodeCatalogValue(std::string_view value);

// Walks the loader's text: checks the header, then calls `store` with section,
// index and ANSI text for every entry that has a slot and decodes.  Stops at the
// first entry with an empty key or an empty value.
void ParseLanguageText(std::string_view text,
                       const std::function<void(int section, int index, const std::string& ansi)>& store);

}  // namespace QUILLON_BUILD_NS
}  // namespace app
