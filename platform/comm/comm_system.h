// The one entry to the operating system's serial devices that openCommDevice (comm.h)
// calls once a port name is resolved: a termios device on POSIX (posix_comm_open.cpp), a
// communications port of the Windows API on Windows (win32_comm_device.cpp).
#pragma once

#include "platform/comm/comm.h"

namespace platform {

// Opens the system's device at `path` exclusively (no name resolution).  Null and
// `failure` filled when it cannot be opened, is in use, or is not a serial device.
std::unique_ptr<CommDevice> openSystemCommDevice(const std::string& path, CommFailure* failure);

}  // namespace platform
