// What the port list (ports.h) asks of the operating system besides the machine's
// devices (machine_serial_ports.h): where the per-user port map lives by default, and
// what a name opens that the lists do not resolve.  posix_ports.cpp, win32_ports.cpp.
//
// Thread safety: the functions read the environment only.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Windows device namespace prefix, which callers put in front of long COM names.
inline constexpr std::string_view kDevicePrefix = "\\\\.\\";

// The port map's place when $QUILLON_PORT_MAP names none; "" when the system
// cannot name the user's folder.
std::string defaultPortMapPath();

// What a name that is no COM name opens.  `rest` is `name` without the device
// namespace prefix.
std::string resolveOtherPortName(std::string_view rest, const std::string& name);

// What a COM name (upper case) opens that neither the machine's list nor the port
// map holds; "" when such a name is no port.
std::string resolveUnlistedComName(const std::string& upper);

}  // namespace platform
