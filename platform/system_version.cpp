// The version record.  A POSIX system answers as a current member of the NT family.
// The per-program compatibility setting (a string in the per-user hive, see
// docs/registry.md) makes it answer as an older system instead, the way
// compatibility layers let a program believe it runs on Windows 98: that is how the
// ANSI build runs here, and how every branch of the version probes is reached.
#include "platform/system.h"

#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace platform {

namespace {

struct SystemRow {
    const char* setting;      // the compatibility setting ("" = none)
    bool extendedKnown;       // the system accepts the extended record
    bool basicKnown;          // the system accepts the basic record
    OsVersionInfo info;
};

// Systems before NT 4.0 SP6 do not know the extended record.
const SystemRow kSystems[] = {
    {"", true, true, {10, 0, 19045, kPlatformNt, ""}},
    {"95", false, true, {4, 0, 950, kPlatformWindows, ""}},
    {"98", false, true, {4, 10, 1998, kPlatformWindows, ""}},
    {"98SE", false, true, {4, 10, 2222, kPlatformWindows, " A"}},
    {"ME", false, true, {4, 90, 3000, kPlatformWindows, ""}},
    {"NT4", false, true, {4, 0, 1381, kPlatformNt, "Service Pack 5"}},
    {"NT4-no-product-type", false, true, {4, 0, 1381, kPlatformNt, "Service Pack 5"}},
    // Not real compatibility modes; they let tests reach the probes' last branches.
    {"Win32s", false, true, {3, 10, 0, kPlatformWin32s, ""}},
    {"unavailable", false, false, {}},
};

const SystemRow& currentSystem() {
    const std::string setting = foldRegName(compatibilitySetting());
    for (const SystemRow& row : kSystems)
        if (foldRegName(row.setting) == setting) return row;
    return kSystems[0];  // unknown settings are ignored
}

}  // namespace

std::string compatibilitySetting() {
    std::string value;
    const std::string key = "Software\\Quillon\\Compatibility\\" + programName();
    if (Hive::currentUser().queryString(key, "Version", &value) != RegStatus::Ok) return {};
    return value;
}

bool productOptionsPresent() {
    return foldRegName(compatibilitySetting()) != foldRegName("NT4-no-product-type");
}

bool getVersionEx(VersionRecord record, OsVersionInfo* info) {
    const SystemRow& row = currentSystem();
    const bool known = record == VersionRecord::Extended ? row.extendedKnown : row.basicKnown;
    if (!known) return false;
    if (info) *info = row.info;
    return true;
}

}  // namespace platform
