// The port target on Windows: the device path is the identity (the system names
// its ports itself), a second opener is refused by the open itself so no holder is
// looked for, and the reservation is a named kernel object that holds the process
// id of the run that made it.
#include "platform/port_target_system.h"

#include "platform/win32_text.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// The object's name: letters and digits of the key, in the session's namespace,
// scoped by a set XDG_RUNTIME_DIR as the single-instance mutex is (tests running at
// once).  A backslash would name a namespace.
std::wstring objectName(const std::string& key) {
    std::string name = "quillon-upgrade-run " + key;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) name += std::string(" @ ") + runtime;
    for (char& c : name)
        if (c == '\\') c = '/';
    return wideFromUtf8(name);
}

}  // namespace

bool readDeviceIdentity(PortTarget& target) {
    target.identity = target.device;
    target.reservationKey = target.device;
    return true;
}

std::vector<PortHolder> findPortHolders(const std::string&) { return {}; }

std::string reservationFolder() { return {}; }

std::function<void()> takeReservationLock(const PortTarget& target, std::string& why) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                        objectName(target.reservationKey).c_str());
    const DWORD error = GetLastError();
    if (!mapping) {
        why = error == ERROR_ACCESS_DENIED ? target.Describe() + " is in use by another quillon-upgrade run"
                                           : "the run reservation of " + target.Describe() + " cannot be made";
        return {};
    }
    DWORD* pid = static_cast<DWORD*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DWORD)));
    if (error == ERROR_ALREADY_EXISTS) {
        why = target.Describe() + " is in use by another quillon-upgrade run";
        if (pid && *pid) why += " (pid " + std::to_string(*pid) + ")";
        if (pid) UnmapViewOfFile(pid);
        CloseHandle(mapping);
        return {};
    }
    if (pid) *pid = GetCurrentProcessId();
    return [mapping, pid] {
        if (pid) UnmapViewOfFile(pid);
        CloseHandle(mapping);
    };
}

}  // namespace platform
