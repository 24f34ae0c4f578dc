// The ports the wizard window offers in its port drop-down: every port of the
// machine's list (platform::listSerialPorts, port-map entries included), each with
// its description, the discovery's rule picking the one chosen at start.  The list
// is taken again while the window is idle; the port chosen stays chosen, also when
// it goes away for a while (an adapter unplugged and plugged in again), so that the
// window never switches to another interface under the technician.
//
// Thread safety: plain functions on values; any thread.
#pragma once

#include "platform/ports/ports.h"

#include <string>
#include <vector>

namespace dialog {

struct PortEntry {
    std::string name;         // "COM3"
    std::string description;  // "FT232R USB UART (0403:6001)", empty for a port no longer listed

    bool operator==(const PortEntry&) const = default;
};

// What the drop-down shows of a port: its name, then its description when that says
// more than the name.
std::string PortEntryText(const PortEntry& entry);

// The ports to offer: those of `listed`, in its order, then `kept` (the port chosen)
// without a description when it is not among them.
std::vector<PortEntry> OfferedPorts(const std::vector<platform::SerialPortInfo>& listed, const std::string& kept);

// The port chosen at start: the discovery's rule (PickComPort) over the listed
// ports' names, so that COM10, COM20, ... are offered and can be chosen but are not
// the default; "" when no port qualifies.
std::string DefaultPort(const std::vector<platform::SerialPortInfo>& listed, bool ansi);

// The index of `name` in `entries`, -1 when it is not there (or empty).
int IndexOfPort(const std::vector<PortEntry>& entries, const std::string& name);

}  // namespace dialog
