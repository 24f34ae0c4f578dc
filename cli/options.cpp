#include "cli/options.h"

#include <set>

namespace cli {

const char* const kUsage =
    "usage: quillon-upgrade --port PORT --image FILE [--no-verify] [--work-dir DIR]\n"
    "                       [--json] [--log FILE]\n"
    "       quillon-upgrade --port PORT,PORT... | --port all [--image FILE] [...]\n"
    "       quillon-upgrade --port PORT --image FILE --recovery [--serial N] [...]\n"
    "       quillon-upgrade ... [--serial N | --placeholder-serial]\n"
    "       quillon-upgrade --list-ports | --interrupted | --version\n"
    "\n"
    "Upgrades the firmware of Quillon interfaces as the wizard does: identifies each,\n"
    "reads its serial number, programs the image through the MSP430 bootstrap loader\n"
    "and writes the serial number back.  Several ports are upgraded at once, each in\n"
    "its own thread; the exit status is 0 only when every port succeeded.\n"
    "\n"
    "  --port PORT      COM name from --list-ports, a device path (/dev/ttyUSB0) or a\n"
    "                   simulated interface (sim:forte, sim:tenor, sim:tenor2, sim:blank,\n"
    "                   sim:forte1 ... sim:forte8); a comma-separated list, or \"all\"\n"
    "                   for every port of --list-ports\n"
    "  --image FILE     TI-TXT image; it must match the identified model\n"
    "                   (QVT*.mbl for the Tenor models, QVF*.mbl for the Forte).\n"
    "                   Left out with several ports: each interface gets the one\n"
    "                   image of its model's folder (Image/Tenor/, Image/Forte/)\n"
    "  --recovery       for one interface whose firmware no longer runs: asks it\n"
    "                   nothing, programs any image, writes the serial number N\n"
    "  --serial N       the interface's own serial number (QVF0012345, from its label):\n"
    "                   written by --recovery, and by a run on one port when the\n"
    "                   interface's answer is not a serial number.  --recovery\n"
    "                   without it writes the number of the port's interrupted run\n"
    "                   in the run journal (--interrupted lists them)\n"
    "  --placeholder-serial\n"
    "                   agrees that the interface carries the placeholder QVX0000000\n"
    "                   when its own number cannot be read or is not given; without\n"
    "                   it, such a run stops before anything is erased\n"
    "  --no-verify      skip reading the flash back after programming\n"
    "  --work-dir DIR   the work folder with PATCH.TXT, Upgrade.reg and Image/ (default:\n"
    "                   as the wizard finds it, from the current directory)\n"
    "  --json           the run's events as JSON Lines on standard output\n"
    "  --log FILE       appends one JSON line per interface and run to FILE\n"
    "  --list-ports     lists the serial ports with their COM names\n"
    "  --interrupted    lists the runs of the run journal that erased an interface\n"
    "                   and did not give it its firmware back, with the command that does\n"
    "  --version        prints the program's version\n";

namespace {

// "COM3,COM4,/dev/ttyUSB2" into its names; a name twice or an empty one is an error,
// since two runs on one port would fight over it.
bool SplitPorts(const std::string& value, std::vector<std::string>& ports, std::string& error) {
    std::set<std::string> seen;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = value.find(',', from);
        const std::string name = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (name.empty()) {
            error = "--port " + value + " has an empty port name";
            return false;
        }
        if (!seen.insert(name).second) {
            error = "--port " + value + " names " + name + " twice";
            return false;
        }
        ports.push_back(name);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            // A second value would silently win over the first: which port or image
            // was meant is not ours to guess.
            if (!into.empty()) {
                error = a + " is given twice";
                return false;
            }
            into = args[++i];
            return true;
        };
        auto optionalValue = [&](std::optional<std::string>& into) {
            std::string v = into.value_or(std::string());
            if (!value(v)) return false;
            into = v;
            return true;
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--list-ports") {
            o.listPorts = true;
        } else if (a == "--interrupted") {
            o.interrupted = true;
        } else if (a == "--recovery") {
            o.recovery = true;
        } else if (a == "--no-verify") {
            o.verify = false;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--placeholder-serial") {
            o.acceptPlaceholder = true;
        } else if (a == "--serial") {
            if (!optionalValue(o.serial)) return std::nullopt;
        } else if (a == "--log") {
            if (!optionalValue(o.logPath)) return std::nullopt;
        } else if (a == "--port") {
            if (!value(o.port)) return std::nullopt;
        } else if (a == "--image") {
            if (!value(o.image)) return std::nullopt;
        } else if (a == "--work-dir") {
            if (!optionalValue(o.workDir)) return std::nullopt;
        } else {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
    }
    if (o.help || o.version) return o;
    if (o.listPorts || o.interrupted) {
        if ((o.listPorts && o.interrupted) || !o.port.empty() || !o.image.empty() || o.recovery || o.workDir || o.serial || !o.verify ||
            o.json || o.logPath || o.acceptPlaceholder) {
            error = std::string(o.listPorts ? "--list-ports" : "--interrupted") + " takes no other argument";
            return std::nullopt;
        }
        return o;
    }
    if (o.port == "all") {
        o.allPorts = true;
    } else if (!o.port.empty() && !SplitPorts(o.port, o.ports, error)) {
        return std::nullopt;
    }
    if (o.serial && (o.allPorts || o.ports.size() > 1))
        error = "--serial names the serial number of one interface, not of a list of ports";
    else if (o.serial && o.acceptPlaceholder)
        error = "--serial and --placeholder-serial exclude each other: give the number, or agree to the placeholder";
    else if (o.port.empty()) error = "--port is missing";
    else if (o.recovery && (o.allPorts || o.ports.size() > 1))
        error = "--recovery is for one interface a technician is holding, not for a list of ports";
    else if (o.image.empty() && o.recovery)
        error = "--image is missing (recovery writes the image named; without --recovery each interface gets the image of its model)";
    if (!error.empty()) return std::nullopt;
    return o;
}

}  // namespace cli
