// The machine's serial ports on Windows: the COM names of the device map
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, value data = COM name) and,
// for the descriptions, the devices of the Ports class through SetupAPI.
#include "platform/ports/com_port_list.h"
#include "platform/ports/machine_serial_ports.h"
#include "platform/ports/win32_ports_class.h"
#include "platform/system/win32_text.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// The Ports device class (serial and parallel ports), {4D36E978-E325-11CE-BFC1-
// 08002BE10318}.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce,
                              {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A string value's text (REG_SZ), without the terminating NULs it may or may not
// carry; "" for any other type.
std::string stringOf(const std::vector<BYTE>& data, DWORD type, DWORD size) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return utf8FromWide(text);
}

std::vector<std::string> deviceMapNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return names;
    DWORD maxName = 0;
    DWORD maxData = 0;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &maxName, &maxData, nullptr, nullptr);
    std::vector<wchar_t> name(maxName + 2);
    std::vector<BYTE> data(maxData + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG result = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                            data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) continue;  // a value grown since the size query
        const std::string comName = stringOf(data, type, size);
        if (!comName.empty()) names.push_back(comName);
    }
    ::RegCloseKey(key);
    return names;
}

std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                             reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                             nullptr) ||
        type != REG_SZ)
        return {};
    return utf8FromWide(buffer);
}

std::string devicePortName(HDEVINFO set, SP_DEVINFO_DATA& info) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    std::vector<BYTE> data(256 * sizeof(wchar_t));
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    std::string name;
    if (::RegQueryValueExW(key, L"PortName", nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
        name = stringOf(data, type, size);
    ::RegCloseKey(key);
    return name;
}

std::string deviceInstanceId(HDEVINFO set, SP_DEVINFO_DATA& info) {
    wchar_t buffer[512] = {};
    if (!::SetupDiGetDeviceInstanceIdW(set, &info, buffer, 511, nullptr)) return {};
    return utf8FromWide(buffer);
}

std::vector<PortsClassDevice> portsClassDevices() {
    std::vector<PortsClassDevice> devices;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        PortsClassDevice device{devicePortName(set, info),
                                deviceProperty(set, info, SPDRP_FRIENDLYNAME),
                                deviceInstanceId(set, info)};
        if (!device.portName.empty()) devices.push_back(std::move(device));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

}  // namespace

std::string portsClassInstanceOf(const std::string& comName) {
    for (const PortsClassDevice& device : portsClassDevices()) {
        if (_stricmp(device.portName.c_str(), comName.c_str()) == 0) return device.instanceId;
    }
    return {};
}

std::vector<MachineSerialPort> listMachineSerialPorts() {
    return comPortList(deviceMapNames(), portsClassDevices());
}

}  // namespace platform
