// The command line of quillon-upgrade.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    bool listPorts = false;
    bool help = false;
    bool version = false;
    bool interrupted = false;        // --interrupted: the runs the journal holds open
    std::string port;                // --port as given
    std::vector<std::string> ports;  // its names, in order; empty for "all"
    bool allPorts = false;           // --port all: every port of the port list
    std::string image;               // empty: chosen per interface by its model
    bool recovery = false;
    std::optional<std::string> serial;  // --serial: the number recovery writes, or a run when the answer is not one
    bool acceptPlaceholder = false;     // --placeholder-serial
    bool verify = true;                 // --no-verify clears it
    std::optional<std::string> workDir;
    bool json = false;                  // --json: events as JSON Lines on standard output
    std::optional<std::string> logPath; // --log FILE: one JSON line per interface per run
    bool quiet = false;                 // -q, --quiet: only problems and the final line
    bool verbose = false;               // -v, --verbose: the exchanges with the interface on the error stream
};

// Parses the arguments (without the program name).  Nothing, and `error` set, when
// they are not a valid command line: one line, without the program's name, that says
// what is wrong (and, for a misspelt option, which one was probably meant).
//
// Options that take a value read it from the next argument or after '='
// (--port COM3, --port=COM3); the short forms -p and -i also read it joined
// (-pCOM3).  An argument that is itself one of the options is never taken for a
// value: `--image --no-verify` says that --image needs a value.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// What a usage error prints: the error on one line, with where the options are
// explained ("quillon-upgrade: unknown option --prot (did you mean --port?); see
// quillon-upgrade --help").
std::string UsageErrorLine(const std::string& error);

extern const char* const kUsage;

}  // namespace cli
