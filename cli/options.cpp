#include "cli/options.h"

namespace cli {

const char* const kUsage =
    "usage: quillon-upgrade --port PORT --image FILE [--recovery [--serial N]]\n"
    "                       [--no-verify] [--work-dir DIR]\n"
    "       quillon-upgrade --list-ports\n"
    "\n"
    "Upgrades the firmware of a Quillon interface as the wizard does: identifies it,\n"
    "reads its serial number, programs FILE through the MSP430 bootstrap loader and\n"
    "writes the serial number back.\n"
    "\n"
    "  --port PORT      COM name from --list-ports, a device path (/dev/ttyUSB0) or a\n"
    "                   simulated interface (sim:forte, sim:tenor, sim:tenor2, sim:blank)\n"
    "  --image FILE     TI-TXT image; it must match the identified model\n"
    "                   (QVT*.mbl for the Tenor models, QVF*.mbl for the Forte)\n"
    "  --recovery       for an interface whose firmware no longer runs: asks it\n"
    "                   nothing, programs any image, writes the serial number N\n"
    "  --serial N       with --recovery: the interface's own serial number (QVF0012345);\n"
    "                   without it the default QVX0000000 is written\n"
    "  --no-verify      skip reading the flash back after programming\n"
    "  --work-dir DIR   the work folder with PATCH.TXT and Upgrade.reg (default: as\n"
    "                   the wizard finds it, from the current directory)\n"
    "  --list-ports     lists the serial ports with their COM names\n";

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
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--list-ports") {
            o.listPorts = true;
        } else if (a == "--recovery") {
            o.recovery = true;
        } else if (a == "--no-verify") {
            o.verify = false;
        } else if (a == "--serial") {
            std::string serial = o.serial.value_or(std::string());
            if (!value(serial)) return std::nullopt;
            o.serial = serial;
        } else if (a == "--port") {
            if (!value(o.port)) return std::nullopt;
        } else if (a == "--image") {
            if (!value(o.image)) return std::nullopt;
        } else if (a == "--work-dir") {
            std::string dir = o.workDir.value_or("");
            if (!value(dir)) return std::nullopt;
            o.workDir = dir;
        } else {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
    }
    if (o.help) return o;
    if (o.listPorts) {
        if (!o.port.empty() || !o.image.empty() || o.recovery || o.workDir || o.serial || !o.verify) {
            error = "--list-ports takes no other argument";
            return std::nullopt;
        }
        return o;
    }
    if (o.serial && !o.recovery) error = "--serial is for --recovery (a normal run reads the number from the interface)";
    else if (o.port.empty()) error = "--port is missing";
    else if (o.image.empty()) error = "--image is missing";
    if (!error.empty()) return std::nullopt;
    return o;
}

}  // namespace cli
