#include "platform/system/command_quoting.h"

namespace platform {

// For cmd.exe and the C runtime's reading of a command line: double quotes, a quote
// inside as \", and the backslashes before a quote (or the closing one) doubled.
std::string quotedForCommandLine(const std::string& arg) {
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./:=+,@\\") == std::string::npos) {
        return arg;
    }
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') q.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        q += c;
    }
    q.append(backslashes, '\\');
    return q + "\"";
}

}  // namespace platform
