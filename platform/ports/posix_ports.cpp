// The port list's system parts on POSIX: the port map under the user's
// configuration folder, names that are no COM name opened as they are (without a
// device namespace prefix), and no port for a COM name the lists do not hold.
#include "platform/ports/ports_system.h"

#include "platform/system/environment.h"
#include "platform/system/posix_environment.h"

namespace platform {

std::string defaultPortMapPath() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory
    // rules ask.
    const std::string config = environmentVariable("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/') return config + "/quillon/ports";
    const std::string home = homeDirectory();
    if (home.empty()) return {};
    return home + "/.config/quillon/ports";
}

std::string resolveOtherPortName(std::string_view rest, const std::string&) {
    return std::string(rest);
}

std::string resolveUnlistedComName(const std::string&) { return {}; }

}  // namespace platform
