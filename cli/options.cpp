#include "cli/options.h"

#include "platform/comm/rfc2217_url.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace cli {

const char* const kUsage =
    "usage: quillon-upgrade --port PORT[,PORT...] | --port all [--image FILE]\n"
    "                       [--no-verify] [--work-dir DIR] [--json] [--log FILE]\n"
    "                       [--quiet | --verbose]\n"
    "       quillon-upgrade --port PORT --image FILE --recovery [--serial N] [...]\n"
    "       quillon-upgrade ... [--serial N | --placeholder-serial]\n"
    "       quillon-upgrade --list-ports | --interrupted | --version\n"
    "\n"
    "Upgrades the firmware of Quillon interfaces as the wizard does: identifies each,\n"
    "reads its serial number, programs the image through the MSP430 bootstrap loader\n"
    "and writes the serial number back.  Several ports are upgraded at once, each in\n"
    "its own thread; the exit status is 0 only when every port succeeded.\n"
    "A value follows its option as the next argument or after '=' (--port=COM3).\n"
    "\n"
    "  -p, --port PORT  COM name from --list-ports, a device path (/dev/ttyUSB0) or a\n"
    "                   simulated interface (sim:forte, sim:tenor, sim:tenor2, sim:blank,\n"
    "                   sim:forte1 ... sim:forte8), a serial server's port\n"
    "                   (rfc2217://HOST:PORT); a comma-separated list, or \"all\"\n"
    "                   for every port of --list-ports\n"
    "  -i, --image FILE TI-TXT image; it must match the identified model\n"
    "                   (QVT*.mbl for the Tenor models, QVF*.mbl for the Forte;\n"
    "                   letter case aside).  Left out: each interface gets the one\n"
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
    "                   the current folder when it holds PATCH.TXT, as the wizard\n"
    "                   finds it; else the program's folder when it does; else your\n"
    "                   copy of the installed sample folder, made on first use; the\n"
    "                   first line of a run names the folder used)\n"
    "  --json           the run's events as JSON Lines on standard output\n"
    "  --log FILE       appends one JSON line per interface and run to FILE\n"
    "  -q, --quiet      prints only problems (failures, refusals, warnings, how to\n"
    "                   restore an erased interface) and each run's final line;\n"
    "                   with --json it changes nothing\n"
    "  -v, --verbose    also prints each frame and line exchanged with the\n"
    "                   interface, with its time, on the error stream\n"
    "  --list-ports     lists the serial ports with their COM names\n"
    "  --interrupted    lists the runs of the run journal that erased an interface\n"
    "                   and did not give it its firmware back, with the command that does\n"
    "  -V, --version    prints the program's version\n"
    "  -h, --help       prints this help\n";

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
        // A serial server's name is checked here, so that a typo is told before any run.
        if (platform::Rfc2217Url url; platform::isRfc2217Name(name) && !platform::parseRfc2217Url(name, url, error)) {
            error = "--port " + error;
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

namespace {

// Every option, its short form (0: none) and whether it takes a value.
struct OptionName {
    const char* name;
    char shortForm;
    bool takesValue;
};
constexpr OptionName kOptionNames[] = {
    {"--help", 'h', false},        {"--version", 'V', false},   {"--list-ports", 0, false},
    {"--interrupted", 0, false},   {"--recovery", 0, false},    {"--no-verify", 0, false},
    {"--json", 0, false},          {"--placeholder-serial", 0, false},
    {"--quiet", 'q', false},       {"--verbose", 'v', false},   {"--serial", 0, true},
    {"--log", 0, true},            {"--port", 'p', true},       {"--image", 'i', true},
    {"--work-dir", 0, true},
};

const OptionName* LongOption(std::string_view name) {
    for (const OptionName& o : kOptionNames)
        if (name == o.name) return &o;
    return nullptr;
}

const OptionName* ShortOption(char c) {
    for (const OptionName& o : kOptionNames)
        if (o.shortForm != 0 && o.shortForm == c) return &o;
    return nullptr;
}

// Whether an argument is one of our options (so never the value of another).
bool IsOption(const std::string& a) {
    if (a.rfind("--", 0) == 0) return a.size() > 2;
    return a.size() == 2 && a[0] == '-' && ShortOption(a[1]) != nullptr;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option probably meant by a misspelt or shortened one: the only option it begins
// (--list for --list-ports), else the nearest within two typing slips.
std::string Suggestion(std::string_view name) {
    const OptionName* begun = nullptr;
    int begunCount = 0;
    for (const OptionName& o : kOptionNames) {
        if (name.size() > 3 && std::string_view(o.name).rfind(name, 0) == 0) {
            begun = &o;
            ++begunCount;
        }
    }
    if (begunCount == 1) return begun->name;
    std::size_t best = 3;
    std::string nearest;
    for (const OptionName& o : kOptionNames) {
        const std::size_t d = EditDistance(name, o.name);
        if (d < best) {
            best = d;
            nearest = o.name;
        }
    }
    return nearest;
}

std::string UnknownOption(const std::string& given, std::string_view name) {
    std::string error = "unknown option " + given;
    const std::string meant = name.rfind("--", 0) == 0 ? Suggestion(name) : std::string();
    if (!meant.empty()) error += " (did you mean " + meant + "?)";
    return error;
}

}  // namespace

std::string UsageErrorLine(const std::string& error) {
    return "quillon-upgrade: " + error + "; see quillon-upgrade --help\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option as written (for messages), its long name, and a value written
        // into the same argument (--port=COM3, -pCOM3).
        const OptionName* option = nullptr;
        std::optional<std::string> joined;
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            const std::size_t equals = a.find('=');
            const std::string name = a.substr(0, equals);
            option = LongOption(name);
            if (!option) {
                error = UnknownOption(a, name);
                return std::nullopt;
            }
            if (equals != std::string::npos) {
                if (!option->takesValue) {
                    error = name + " takes no value (" + a + ")";
                    return std::nullopt;
                }
                joined = a.substr(equals + 1);
            }
        } else if (a.size() >= 2 && a[0] == '-' && a[1] != '-') {
            option = ShortOption(a[1]);
            if (!option) {
                error = UnknownOption(a, {});
                return std::nullopt;
            }
            if (a.size() > 2) {
                if (!option->takesValue) {
                    error = "unknown option " + a + " (short options are given one at a time: -" +
                            std::string(1, a[1]) + " -" + a.substr(2, 1) + ")";
                    return std::nullopt;
                }
                joined = a.substr(a[2] == '=' ? 3 : 2);
            }
        } else {
            error = "unexpected argument " + (a.empty() ? std::string("\"\"") : a) +
                    " (a port is named with --port, an image with --image)";
            return std::nullopt;
        }
        const std::string shown = a[1] == '-' ? a.substr(0, a.find('=')) : a.substr(0, 2);

        auto value = [&](std::string& into) {
            std::string v;
            if (joined) {
                v = *joined;
            } else if (i + 1 < args.size() && !IsOption(args[i + 1])) {
                v = args[++i];
            }
            if (v.empty()) {
                error = shown + " needs a value";
                return false;
            }
            // A second value would silently win over the first: which port or image
            // was meant is not ours to guess.
            if (!into.empty()) {
                error = shown + " is given twice";
                return false;
            }
            into = v;
            return true;
        };
        auto optionalValue = [&](std::optional<std::string>& into) {
            std::string v = into.value_or(std::string());
            if (!value(v)) return false;
            into = v;
            return true;
        };
        const std::string_view name = option->name;
        if (name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--list-ports") {
            o.listPorts = true;
        } else if (name == "--interrupted") {
            o.interrupted = true;
        } else if (name == "--recovery") {
            o.recovery = true;
        } else if (name == "--no-verify") {
            o.verify = false;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--placeholder-serial") {
            o.acceptPlaceholder = true;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else if (name == "--verbose") {
            o.verbose = true;
        } else if (name == "--serial") {
            if (!optionalValue(o.serial)) return std::nullopt;
        } else if (name == "--log") {
            if (!optionalValue(o.logPath)) return std::nullopt;
        } else if (name == "--port") {
            if (!value(o.port)) return std::nullopt;
        } else if (name == "--image") {
            if (!value(o.image)) return std::nullopt;
        } else if (name == "--work-dir") {
            if (!optionalValue(o.workDir)) return std::nullopt;
        }
    }
    if (o.quiet && o.verbose) {
        error = "--quiet and --verbose exclude each other";
        return std::nullopt;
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
