// The port list: the machine's serial devices numbered COM1, COM2, ... in sysfs
// order, then the per-user port map's entries, which replace machine entries of the
// same COM name.  COM names are resolved through it; anything else is a path or a
// backend name and passes unchanged.
#include "platform/ports/ports.h"

#include "platform/ports/machine_serial_ports.h"
#include "platform/ports/port_map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_set>

namespace platform {

namespace {

// The Windows device namespace prefix, which callers put in front of long COM names.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

}  // namespace

std::string portMapPath() {
    std::string path = environmentVariable("QUILLON_PORT_MAP");
    if (!path.empty()) return path;
#ifdef _WIN32
    // Windows keeps a user's program settings under the roaming application data.
    const std::string appData = environmentVariable("APPDATA");
    if (appData.empty()) return {};
    return appData + "\\Quillon\\ports";
#else
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory
    // rules ask.
    const std::string config = environmentVariable("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/') return config + "/quillon/ports";
    const std::string home = homeDirectory();
    if (home.empty()) return {};
    return home + "/.config/quillon/ports";
#endif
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
        ports.push_back({std::move(entry.comName), std::move(entry.target),
                         "port map " + mapPath + ", line " + std::to_string(entry.line), true});
    }
    return ports;
}

#ifdef _WIN32
namespace {
// "sim:forte": a word of two or more letters, digits, '-' or '_' and a colon; a drive
// letter ("C:") is one letter.
bool isBackendName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}
}  // namespace
#endif

std::string resolvePortName(const std::string& name) {
    std::string_view rest = name;
    if (rest.substr(0, kDevicePrefix.size()) == kDevicePrefix) rest.remove_prefix(kDevicePrefix.size());
    if (!looksLikeComName(rest)) {
#ifdef _WIN32
        // A name in the device namespace ("\\.\CNCA0") is opened as given: without
        // its prefix it would name a file of the current folder.  A backend's name
        // ("sim:forte", "\\.\sim:forte" once CMySerial added the prefix) is no device's.
        if (isBackendName(rest)) return std::string(rest);
        return name;
#else
        return std::string(rest);
#endif
    }
    std::string upper(rest);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (auto& port : listSerialPorts()) {
        if (port.comName == upper) return std::move(port.devicePath);
    }
#ifdef _WIN32
    // Windows itself is the authority on its ports: a COM name that neither list
    // holds (Wine lists only the ports it found at start-up) is still opened, and the
    // system answers whether it exists.
    return std::string(kDevicePrefix) + upper;
#else
    return {};
#endif
}

}  // namespace platform
