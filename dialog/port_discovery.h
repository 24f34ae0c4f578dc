// The port the wizard uses on the NT-family way: the last serial port in the
// system's port list (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM) whose name
// ends in '1' or a higher character, so that COM10 and COM20 are never offered.
// On the Windows 98/ME way the user picks from the fixed list COM1 ... COM16.
//
// Thread safety: reads the registry afresh on each call; any thread.
#pragma once

#include <string>
#include <vector>

namespace dialog {

// The port name found, or "" when no value qualifies or the key cannot be opened.
// `ansi` selects the ANSI program's rules: a data buffer of 1024 bytes instead of
// 2048, and the last character compared as a signed byte.
std::string DiscoverComPort(bool ansi);

// The rule applied to one enumeration of (value name, data) pairs.
std::string PickComPort(const std::vector<std::pair<std::string, std::string>>& values, bool ansi);

// "COM1" ... "COM16", the port list of the Windows 98/ME way.
std::vector<std::string> FixedPortList();

}  // namespace dialog
