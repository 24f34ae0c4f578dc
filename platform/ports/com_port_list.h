// The Windows port list put together from what the system reports: the COM names
// of the device map (HARDWARE\DEVICEMAP\SERIALCOMM) in COM-number order, each with a
// description from the Ports device class (friendly name, USB ids and serial).
// Kept apart from the calls that read the system so that the rules can be tested
// anywhere.
//
// Thread safety: pure functions.
#pragma once

#include "platform/ports/machine_serial_ports.h"

#include <string>
#include <vector>

namespace platform {

// One device of the Ports class, as SetupAPI describes it.
struct PortsClassDevice {
    std::string portName;      // the PortName value of its registry key: "COM3"
    std::string friendlyName;  // "USB Serial Port (COM3)"
    std::string instanceId;    // "USB\VID_0403&PID_6001\A600ABCD"
};

// The USB vendor and product and the serial of a device instance id
// ("USB\VID_0403&PID_6001\A600ABCD"): "USB 0403:6001, serial A600ABCD".  A serial made
// up by the system (it holds '&') is left out; "" for an id that is not USB.
std::string usbDescriptionOf(const std::string& instanceId);

// The machine's ports: each COM name of `deviceMapNames` once (case and leading
// zeros as comNameOf takes them; other names left out), ordered by number, named
// with device path "\\.\COMn", described by the Ports-class device of the same
// PortName where there is one.
std::vector<MachineSerialPort> comPortList(const std::vector<std::string>& deviceMapNames,
                                           const std::vector<PortsClassDevice>& devices);

}  // namespace platform
