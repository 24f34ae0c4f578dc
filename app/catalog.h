// Helpers of the text catalog (the catalog itself is CUpgradeApp::GetCatalogText,
// app/upgrade_app.h).
//
// Thread safety: pure functions.
#pragma once

#include "app/native_string.h"

#include <string>
#include <string_view>

namespace app {
inline namespace QUILLON_BUILD_NS {

// The registry source's comma rule: the text split at every comma, empty pieces
// dropped, the rest joined with CR LF; a text without any non-empty piece comes
// back unchanged.  "a,,b," -> "a\r\nb"; ",,," -> ",,,".
std::string ApplyCommaRule(std::string_view raw);

}  // namespace QUILLON_BUILD_NS
}  // namespace app
