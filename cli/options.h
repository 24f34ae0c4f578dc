// The command line of quillon-upgrade.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    bool listPorts = false;
    bool help = false;
    std::string port;
    std::string image;
    bool recovery = false;
    std::optional<std::string> serial;  // --serial: the number recovery writes
    bool verify = true;                 // --no-verify clears it
    std::optional<std::string> workDir;
};

// Parses the arguments (without the program name).  Nothing, and `error` set, when
// they are not a valid command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace cli
