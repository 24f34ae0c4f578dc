// The port target on Windows: the device path is the identity (the system names
// its ports itself), a second opener is refused by the open itself so no holder is
// looked for, and the reservation is a named kernel object that holds the process
// id of the run that made it.
#include "platform/ports/port_target_system.h"
#include "platform/ports/win32_ports_class.h"

#include "platform/system/win32_text.h"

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

// A USB device's instance: "USB\VID_0403&PID_6001\A10K2XYZ"; the last part is the
// adapter's serial number where the device has one (no '&' in it).
void readUsbIds(const std::string& instance, PortTarget& target) {
    const std::string prefix = "USB\\VID_";
    if (instance.size() < prefix.size() + 13 || _strnicmp(instance.c_str(), prefix.c_str(), prefix.size()) != 0)
        return;
    const std::string ids = instance.substr(prefix.size());
    if (_strnicmp(ids.c_str() + 4, "&PID_", 5) != 0) return;
    target.usbVendor = ids.substr(0, 4);
    target.usbProduct = ids.substr(9, 4);
    const std::size_t serialAt = ids.find('\\');
    if (serialAt != std::string::npos && ids.find('&', serialAt) == std::string::npos)
        target.usbSerial = ids.substr(serialAt + 1);
}

}  // namespace

// The device instance of the port follows the adapter, whatever COM number it has
// now; a port the system lists no device for is identified by its path.
bool readDeviceIdentity(PortTarget& target) {
    std::string name = target.device;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    const std::string instance = portsClassInstanceOf(name);
    target.identity = instance.empty() ? target.device : instance;
    target.reservationKey = target.identity;
    if (!instance.empty()) readUsbIds(instance, target);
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
