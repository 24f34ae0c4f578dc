// The rules of the Windows port list: which device-map names count, their order,
// and what the description says.
#include "platform/ports/com_port_list.h"

#include "platform/ports/port_map.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform {

namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// The text after `key` ("VID_") up to the next '&' or '\', or "".
std::string fieldAfter(std::string_view segment, std::string_view key) {
    const std::string upperSegment = upper(segment);
    const auto at = upperSegment.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    const auto end = segment.find('&', start);
    return std::string(segment.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string describe(const PortsClassDevice& device) {
    std::string text = device.friendlyName;
    const std::string usb = usbDescriptionOf(device.instanceId);
    if (!usb.empty()) text += (text.empty() ? "" : ", ") + usb;
    return text;
}

}  // namespace

std::string usbDescriptionOf(const std::string& instanceId) {
    // Three parts: the enumerator, the hardware ids, the instance (the device's
    // serial, or one the system made up when the device has none).
    const auto first = instanceId.find('\\');
    if (first == std::string::npos || upper(instanceId.substr(0, first)) != "USB") return {};
    const auto second = instanceId.find('\\', first + 1);
    const std::string_view ids = std::string_view(instanceId).substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string vendor = fieldAfter(ids, "VID_");
    const std::string product = fieldAfter(ids, "PID_");
    if (vendor.empty() && product.empty()) return {};
    std::string text = "USB " + upper(vendor) + ":" + upper(product);
    if (second != std::string::npos) {
        const std::string serial = instanceId.substr(second + 1);
        if (!serial.empty() && serial.find('&') == std::string::npos) text += ", serial " + serial;
    }
    return text;
}

std::vector<MachineSerialPort> comPortList(const std::vector<std::string>& deviceMapNames,
                                           const std::vector<PortsClassDevice>& devices) {
    std::vector<std::pair<unsigned long long, std::string>> names;
    for (const auto& raw : deviceMapNames) {
        const std::string name = comNameOf(raw);
        // Twenty digits would overflow the number; no system has such a port.
        if (name.empty() || name.size() > 3 + 19) continue;
        names.emplace_back(std::stoull(name.substr(3)), name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<MachineSerialPort> ports;
    for (const auto& entry : names) {
        const std::string& name = entry.second;
        MachineSerialPort port{name, "\\\\.\\" + name, {}};
        const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
            return comNameOf(d.portName) == name;
        });
        if (device != devices.end()) port.description = describe(*device);
        if (port.description.empty()) port.description = name;
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace platform
