// CommState <-> platform::LineSettings.
#include "serial/comm_state.h"

namespace comkit {

bool readCommState(platform::CommDevice& device, CommState& state) {
    platform::LineSettings line;
    if (!device.getLineSettings(line)) return false;
    state.baudRate = line.baudRate;
    state.byteSize = line.byteSize;
    state.parity = line.parity;
    state.stopBits = line.stopBits;
    state.dtrControl = line.dtr ? kDtrControlEnable : kDtrControlDisable;
    state.rtsControl = line.rts ? kRtsControlEnable : kRtsControlDisable;
    return true;
}

bool writeCommState(platform::CommDevice& device, const CommState& state) {
    platform::LineSettings line;
    line.baudRate = state.baudRate;
    line.byteSize = state.byteSize;
    line.parity = state.parity;
    line.stopBits = state.stopBits;
    line.dtr = state.dtrControl != kDtrControlDisable;
    line.rts = state.rtsControl != kRtsControlDisable;
    return device.setLineSettings(line);
}

}  // namespace comkit
