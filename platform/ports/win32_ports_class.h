// The Ports device class on Windows, as the port target asks it: which device
// carries a COM name.  win32_machine_serial_ports.cpp.
#pragma once

#include <string>

namespace platform {

// The device instance of the Ports-class device that carries the COM name `comName`
// ("USB\VID_0403&PID_6001\A10K2XYZ"); "" when the system lists no device for it (a
// virtual port).
std::string portsClassInstanceOf(const std::string& comName);

}  // namespace platform
