// The machine's serial devices as the kernel lists them in sysfs
// (<root>/class/tty/NAME with a "device" link), in the order that gives them their
// COM names: ttyS*, then ttyUSB*, ttyACM*, then the others, each by number.
// Serial-core ports whose "type" reads 0 (no UART behind them: the legacy ttyS
// entries most PCs list by the dozen) are left out.
//
// Thread safety: the functions read the file system only.
#pragma once

#include "platform/ports/machine_serial_ports.h"

#include <string>
#include <vector>

namespace platform {

// The sysfs root: $QUILLON_SYSFS_ROOT when set (tests), else /sys.
std::string sysfsRoot();

// The USB device behind a tty, as the port's identity: the ids, the serial number
// string and the device's place on the bus (its sysfs name, "1-1.2").
struct SysfsUsbIdentity {
    std::string vendor, product, serial, busPath;
};
// The USB device behind <root>/class/tty/<ttyName>; false when the tty has none.
bool sysfsUsbIdentity(const std::string& root, const std::string& ttyName, SysfsUsbIdentity& usb);

// The serial devices below `root`, in COM-name order.
std::vector<MachineSerialPort> scanSysfsSerialPorts(const std::string& root);

}  // namespace platform
