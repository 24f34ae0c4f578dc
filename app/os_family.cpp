// The two version probes: the start-up test IsWindows98OrMe and the dialog's
// ProbeOsFamily.  Both ask for the extended version record first and fall back to
// the basic one, as systems before NT 4.0 SP6 know only that.
#include "app/os_family.h"

#include "app/upgrade_app.h"
#include "flavour/build_flavour.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

namespace {

// The size of the buffer the probe reads ProductType into, in bytes.
constexpr size_t kProductTypeBufferBytes = 80;

// The version record as this build asks for it: the ANSI build through the ANSI
// form of the call.
bool VersionRecordOf(platform::VersionRecord record, platform::OsVersionInfo* info) {
    return flavour::kAnsiBuild ? platform::getVersionExAnsi(record, info)
                               : platform::getVersionEx(record, info);
}

// The bytes the value takes in the build's strings, with its terminating zero.
size_t NativeBytesWithTerminator(const std::string& utf8) {
    return (NativeFromUtf8(utf8).size() + 1) * sizeof(NativeChar);
}

}  // namespace

bool CUpgradeApp::IsWindows98OrMe() const {
    platform::OsVersionInfo info;
    if (!VersionRecordOf(platform::VersionRecord::Extended, &info) &&
        !VersionRecordOf(platform::VersionRecord::Basic, &info))
        return false;
    return info.platformId == platform::kPlatformWindows && info.majorVersion == 4 &&
           (info.minorVersion == 10 || info.minorVersion == 90);
}

OsFamilyProbe ProbeOsFamily() {
    platform::OsVersionInfo info;
    const bool extended = VersionRecordOf(platform::VersionRecord::Extended, &info);
    if (!extended && !VersionRecordOf(platform::VersionRecord::Basic, &info)) return {};

    if (info.platformId == platform::kPlatformWindows) {
        if (info.majorVersion == 4 && info.minorVersion == 0) return {false, 0};  // Windows 95
        const bool win9x = info.majorVersion == 4 && (info.minorVersion == 10 || info.minorVersion == 90);
        return {true, win9x ? 1 : 0};
    }
    if (info.platformId == platform::kPlatformNt) {
        if (extended) return {true, 0};
        // NT before 4.0 SP6: the product type must be readable; its content is not used.
        std::string productType;
        const platform::RegStatus s = platform::regQueryString(
            platform::RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
            "ProductType", &productType);
        if (s != platform::RegStatus::Ok ||
            NativeBytesWithTerminator(productType) > kProductTypeBufferBytes)
            return {false, 0};
        return {true, 0};
    }
    return {true, 0};  // another platform, such as Win32s
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
