// The device path that the serial classes open for a port name.
//
// Port names of five or more characters ("COM10", "sim:forte") are opened behind the
// "\\.\" device-namespace prefix, shorter ones ("COM9") and names that carry the
// prefix already as they are, and so are the targets a run is pinned to (an absolute
// path "/dev/ttyUSB0", a backend's name "sim:forte"); the port layer
// strips the prefix again and resolves COM names, so both forms reach the same device.
#pragma once

#include <string>
#include <string_view>

namespace comkit {

std::string devicePathFor(std::string_view portName);

}  // namespace comkit
