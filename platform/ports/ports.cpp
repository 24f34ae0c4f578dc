// The port list: the machine's serial devices numbered COM1, COM2, ... in sysfs
// order, then the per-user port map's entries, which replace machine entries of the
// same COM name.  COM names are resolved through it; anything else is a path or a
// backend name and passes unchanged.
#include "platform/ports/ports.h"

#include "platform/comm/rfc2217_url.h"
#include "platform/ports/machine_serial_ports.h"
#include "platform/ports/port_map.h"
#include "platform/ports/ports_system.h"
#include "platform/system/environment.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace platform {

std::string portMapPath() {
    std::string path = environmentVariable("QUILLON_PORT_MAP");
    if (!path.empty()) return path;
    return defaultPortMapPath();
}

std::vector<SerialPortInfo> listSerialPorts(std::string* portMapProblem) {
    std::vector<SerialPortInfo> ports;
    int number = 0;
    for (auto& machine : listMachineSerialPorts()) {
        // Windows names its ports itself; other systems' devices are numbered in order.
        std::string comName = comNameOf(machine.name);
        if (comName.empty()) comName = "COM" + std::to_string(++number);
        ports.push_back({std::move(comName), std::move(machine.devicePath),
                         std::move(machine.description), false});
    }
    // Map entries come after the machine's, in file order: the wizard shows the last
    // port of the list that it offers at all, so a port the user mapped wins.  The
    // map names each COM name once, so only machine entries can be replaced.
    const std::string mapPath = portMapPath();
    auto entries = readPortMap(mapPath, portMapProblem);
    std::unordered_set<std::string> mapped;
    for (const auto& entry : entries) mapped.insert(entry.comName);
    std::erase_if(ports, [&](const SerialPortInfo& p) { return mapped.count(p.comName) > 0; });
    for (auto& entry : entries) {
        // A serial server's port is described by its address; the map line follows.
        std::string where = "port map " + mapPath + ", line " + std::to_string(entry.line);
        if (Rfc2217Url url; isRfc2217Name(entry.target)) {
            std::string why;
            where = (parseRfc2217Url(entry.target, url, why)
                         ? "serial server " + url.host + " port " + std::to_string(url.port)
                         : "not a serial server's name: " + why) +
                    " (" + where + ")";
        }
        ports.push_back({std::move(entry.comName), std::move(entry.target), std::move(where), true});
    }
    return ports;
}

std::string resolvePortName(const std::string& name) {
    std::string_view rest = name;
    if (rest.substr(0, kDevicePrefix.size()) == kDevicePrefix) rest.remove_prefix(kDevicePrefix.size());
    if (!looksLikeComName(rest)) return resolveOtherPortName(rest, name);
    std::string upper(rest);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // As the list has it (listSerialPorts), without building it: a map entry replaces
    // the machine's port of its name.
    if (std::optional<std::string> mapped = portMapTarget(portMapPath(), upper)) return *mapped;
    int number = 0;
    for (auto& machine : listMachineSerialPorts()) {
        std::string comName = comNameOf(machine.name);
        if (comName.empty()) comName = "COM" + std::to_string(++number);
        if (comName == upper) return std::move(machine.devicePath);
    }
    return resolveUnlistedComName(upper);
}

}  // namespace platform
