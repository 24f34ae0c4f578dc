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

    // A list of ports, "all" or --json: the run of many interfaces (one thread each,
    // lines prefixed by the port, a summary), where --image may be left out.
    // Otherwise one port with its image, as the wizard runs it.
    bool ManyPortsRun() const { return allPorts || ports.size() > 1 || json; }
};

// Parses the arguments (without the program name).  Nothing, and `error` set, when
// they are not a valid command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace cli
