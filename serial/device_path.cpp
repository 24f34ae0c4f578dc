// Builds the device path for a port name (see device_path.h).
#include "serial/device_path.h"

namespace comkit {

namespace {
// Windows reaches COM10 and above only through the device namespace; short names
// work either way, and the classes have always opened those unchanged.
constexpr std::string_view kDeviceNamespace = "\\\\.\\";
constexpr std::size_t kPrefixFromLength = 5;
}  // namespace

std::string devicePathFor(std::string_view portName) {
    std::string path;
    // A name that already carries the prefix ("\\.\COM5") is a path already: adding
    // it again would name no device.
    if (portName.size() >= kPrefixFromLength && portName.substr(0, kDeviceNamespace.size()) != kDeviceNamespace) {
        path = kDeviceNamespace;
    }
    path += portName;
    return path;
}

}  // namespace comkit
