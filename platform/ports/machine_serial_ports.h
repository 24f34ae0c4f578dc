// The machine's own serial devices, in the order that gives them their COM names:
// what the port list (ports.h) asks of the operating system first.  Each system has
// its own file beside posix_sysfs_ports.cpp.
//
// Thread safety: the functions read the system only.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MachineSerialPort {
    std::string name;         // "ttyUSB0"
    std::string devicePath;   // "/dev/ttyUSB0"
    std::string description;  // driver, and for USB the ids and strings of the device
};

// The machine's serial devices, in COM-name order.
std::vector<MachineSerialPort> listMachineSerialPorts();

}  // namespace platform
