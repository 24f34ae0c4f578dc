// What the port target (port_target.h) asks of the operating system: the identity
// of a device path, the other processes that hold it and the reservation's lock.
// posix_port_target.cpp, win32_port_target.cpp.
#pragma once

#include "platform/ports/port_target.h"

#include <functional>
#include <string>

namespace platform {

// Fills `target`'s identity, reservation key and (for a USB adapter) its ids from
// what the system says of `target.device`; false when there is no such device.
bool readDeviceIdentity(PortTarget& target);

// Takes the lock that reserves `target` across processes; the returned function
// releases it.  Empty, with the reason in `why`, when it cannot be taken.
std::function<void()> takeReservationLock(const PortTarget& target, std::string& why);

}  // namespace platform
