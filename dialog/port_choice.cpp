#include "dialog/port_choice.h"

#include "dialog/port_discovery.h"

namespace dialog {

std::string PortEntryText(const PortEntry& entry) {
    if (entry.description.empty() || entry.description == entry.name) return entry.name;
    return entry.name + " - " + entry.description;
}

std::vector<PortEntry> OfferedPorts(const std::vector<platform::SerialPortInfo>& listed, const std::string& kept) {
    std::vector<PortEntry> entries;
    entries.reserve(listed.size() + 1);
    for (const platform::SerialPortInfo& port : listed) entries.push_back({port.comName, port.description});
    if (!kept.empty() && IndexOfPort(entries, kept) < 0) entries.push_back({kept, {}});
    return entries;
}

std::string DefaultPort(const std::vector<platform::SerialPortInfo>& listed, bool ansi) {
    // As the device map has them: value name the device, data the COM name.
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(listed.size());
    for (const platform::SerialPortInfo& port : listed) values.emplace_back(port.devicePath, port.comName);
    return PickComPort(values, ansi);
}

int IndexOfPort(const std::vector<PortEntry>& entries, const std::string& name) {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace dialog
