// The port list's system parts on Windows: the port map under the roaming
// application data, names in the device namespace opened as given, and the system
// asked about a COM name that the lists do not hold.
#include "platform/ports/ports_system.h"

#include "platform/system/environment.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace platform {

namespace {

// "sim:forte": a word of two or more letters, digits, '-' or '_' and a colon; a drive
// letter ("C:") is one letter.
bool isBackendName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

}  // namespace

std::string defaultPortMapPath() {
    // Windows keeps a user's program settings under the roaming application data.
    const std::string appData = environmentVariable("APPDATA");
    if (appData.empty()) return {};
    return appData + "\\Quillon\\ports";
}

std::string resolveOtherPortName(std::string_view rest, const std::string& name) {
    // A name in the device namespace ("\\.\CNCA0") is opened as given: without its
    // prefix it would name a file of the current folder.  A backend's name
    // ("sim:forte", "\\.\sim:forte" once CMySerial added the prefix) is no device's.
    if (isBackendName(rest)) return std::string(rest);
    return name;
}

std::string resolveUnlistedComName(const std::string& upper) {
    // Windows itself is the authority on its ports: a COM name that neither list
    // holds (Wine lists only the ports it found at start-up) is still opened, and the
    // system answers whether it exists.
    return std::string(kDevicePrefix) + upper;
}

}  // namespace platform
