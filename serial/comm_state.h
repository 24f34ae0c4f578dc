// Reading and writing a CommState through a device: the stand-in for reading and
// writing the Windows control block of a port.
#pragma once

#include "platform/comm/comm.h"
#include "serial/comkit_types.h"

namespace comkit {

// Fills the line format and the DTR/RTS controls of `state` from the device; the
// recorded-only flags keep their values.  False when the device refused.
bool readCommState(platform::CommDevice& device, CommState& state);

// Applies the line format and DTR/RTS of `state` at once.  False when refused.
bool writeCommState(platform::CommDevice& device, const CommState& state);

}  // namespace comkit
