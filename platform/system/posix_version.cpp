// The version record on POSIX systems, which answer as a current member of the NT
// family.  The per-program compatibility setting makes them answer as an older
// system instead, the way compatibility layers let a program believe it runs on
// Windows 98: that is how the ANSI build runs here, and how every branch of the
// version probes is reached.
#include "platform/system/system.h"

#include "platform/registry/registry_tree.h"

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

// One answer for both builds: there is no second form of the call here.
bool getVersionExAnsi(VersionRecord record, OsVersionInfo* info) {
    return getVersionEx(record, info);
}

}  // namespace platform
