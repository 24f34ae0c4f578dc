// The per-program compatibility setting, a string of HKEY_CURRENT_USER (see
// docs/registry.md), read the same way on every system.
#include "platform/system/system.h"

#include "platform/registry/registry.h"

namespace platform {

std::string compatibilitySetting() {
    std::string value;
    const std::string key = "Software\\Quillon\\Compatibility\\" + programName();
    if (regQueryString(RegRoot::CurrentUser, key, "Version", &value) != RegStatus::Ok) return {};
    return value;
}

}  // namespace platform
