#include "platform/system/command_quoting.h"

namespace platform {

// Single quotes, a quote inside closed, escaped and reopened.
std::string quotedForCommandLine(const std::string& arg) {
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./:=+,@%") == std::string::npos) {
        return arg;
    }
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace platform
