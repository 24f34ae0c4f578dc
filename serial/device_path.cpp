// Builds the device path for a port name (see device_path.h).
#include "serial/device_path.h"

namespace comkit {

namespace {
// Windows reaches COM10 and above only through the device namespace; short names
// work either way, and the classes have always opened those unchanged.
constexpr std::string_view kDeviceNamespace = "\\\\.\\";
constexpr std::size_t kPrefixFromLength = 5;

// A name that is already a target a run was pinned to: an absolute path
// ("/dev/ttyUSB0") or a backend's name ("sim:forte", "rfc2217://host:port"), a word
// of two or more letters, digits, '-' or '_' before a colon.  Neither is a name of
// the device namespace; the prefix would only be stripped again.
bool isTargetName(std::string_view name) {
    if (!name.empty() && name.front() == '/') return true;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = name[i];
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!word) return false;
    }
    return true;
}
}  // namespace

std::string devicePathFor(std::string_view portName) {
    std::string path;
    // A name that already carries the prefix ("\\.\COM5") is a path already: adding
    // it again would name no device.
    if (portName.size() >= kPrefixFromLength && portName.substr(0, kDeviceNamespace.size()) != kDeviceNamespace &&
        !isTargetName(portName)) {
        path = kDeviceNamespace;
    }
    path += portName;
    return path;
}

}  // namespace comkit
