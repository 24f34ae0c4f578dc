// The POSIX serial device: a termios port opened exclusively, raw, with the modem
// lines driven through TIOCMBIS/TIOCMBIC where the device has them.
#pragma once

#include "platform/comm/comm.h"

namespace platform {

// Opens a device path (no name resolution).  Null and `failure` filled when it
// cannot be opened, is busy, or is not a serial device.
std::unique_ptr<CommDevice> openPosixCommDevice(const std::string& path, CommFailure* failure);

}  // namespace platform
