// The machine's list of serial ports, in place of the system's device map
// (HARDWARE\DEVICEMAP\SERIALCOMM): every serial device gets a COM name, and a
// per-user port map adds further COM names for any device path or simulated
// interface.  Opening a COM name resolves it through this list.
//
// The port map file (see docs/ports.md) is $QUILLON_PORT_MAP if set, else
// $XDG_CONFIG_HOME/quillon/ports (default ~/.config/quillon/ports); on Windows
// %APPDATA%\Quillon\ports.
//
// Thread safety: every function may be called from any thread; each call reads the
// system and the map file afresh.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string comName;      // "COM3"
    std::string devicePath;   // "/dev/ttyUSB0", or "sim:forte" for a mapped simulator
    std::string description;  // what the system says of it: driver, USB vendor/product/serial
    bool fromPortMap = false; // added by the per-user port map
};

// All ports: the machine's serial devices first (COM names in a stable order), then
// the entries of the port map.  A map entry for a COM name replaces the machine's
// entry of that name.  A port map that cannot be read adds nothing; `portMapProblem`
// (when given) then gets the file and the reason.
std::vector<SerialPortInfo> listSerialPorts(std::string* portMapProblem = nullptr);

// The device path or backend name to open for `name`: strips a leading "\\.\",
// resolves COM names through listSerialPorts(), and returns any other name as it is.
// Empty when a COM name is not in the list; on Windows such a name is opened as
// "\\.\COMn" all the same, and the system answers whether it exists.
std::string resolvePortName(const std::string& name);

// Path of the per-user port map file.
std::string portMapPath();

}  // namespace platform
