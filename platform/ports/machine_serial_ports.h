// What the port list (ports.h) asks of the operating system: the machine's own
// serial devices, in the order that gives them their COM names, and the user's home
// folder and environment for the per-user port map.  Each system has its own files
// beside posix_sysfs_ports.cpp.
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

// The user's home folder; "" when it cannot be told.
std::string homeDirectory();

// The environment variable `name` as UTF-8 text; "" when it is not set.  (Windows
// keeps the environment in UTF-16, where getenv would answer in the ANSI code page.)
std::string environmentVariable(const char* name);

}  // namespace platform
