// quillon-sim-pty: serves a simulated Quillon interface's firmware on a pseudo-
// terminal until Ctrl-C, so that any program (the wizard, a terminal) can talk to
// it as to a serial device.  Also prints the project's demo images and loader patch.
#include "sim/loader_patch.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tools/sim-pty/pty_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/signalfd.h>

namespace {

const char* kUsage =
    "usage: quillon-sim-pty [--model NAME] [--serial S] [--no-firmware] [--version 0xNNNN]\n"
    "                       [--transcript]\n"
    "       quillon-sim-pty --print-demo-image forte|tenor | --print-patch\n"
    "\n"
    "Serves a simulated Quillon interface on a pseudo-terminal and prints the path of\n"
    "its slave side; runs until Ctrl-C.\n"
    "\n"
    "A pseudo-terminal carries no modem lines and no line format: only the firmware's\n"
    "command protocol (S{10,3}, S{10,r}, S{10,w,...} at 115200 8N1) works over it.  The\n"
    "bootstrap loader, entered by DTR/RTS, cannot be reached; use a \"sim:\" port in\n"
    "process for that (see docs/simulator.md).\n"
    "\n"
    "  --model NAME        answer to the model query (default \"Quillon Forte\")\n"
    "  --serial S          serial number in information flash (default QVF0012345)\n"
    "  --no-firmware       no firmware image: the device stays silent\n"
    "  --version 0xNNNN    loader version word (default 0x0150)\n"
    "  --transcript        print the exchange on standard error at the end\n"
    "  --print-demo-image  write a demo image (TI-TXT) to standard output\n"
    "  --print-patch       write the loader patch (PATCH.TXT) to standard output\n";

int printText(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}

// What the command line asks of a served interface.
struct Options {
    sim::Config config;
    bool transcript = false;
};

int printDemoImage(const std::string& model) {
    if (model != "forte" && model != "tenor") {
        std::fprintf(stderr, "quillon-sim-pty: no demo image for %s\n", model.c_str());
        return 2;
    }
    return printText(sim::buildTiTxt(
        sim::demoImage(model == "forte" ? sim::DemoModel::Forte : sim::DemoModel::Tenor)));
}

// The loader version word of --version: 0 to 0xFFFF in any base strtoul reads.
bool parseVersion(const char* text, uint16_t& version) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 0);
    if (*text == '\0' || *end != '\0' || n > 0xFFFF) {
        std::fprintf(stderr, "quillon-sim-pty: bad version %s\n", text);
        return false;
    }
    version = static_cast<uint16_t>(n);
    return true;
}

// Reads the command line into `options`.  An exit code when the program ends here:
// help or a print request done, or a usage error reported; nothing when it is to
// serve.
std::optional<int> parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quillon-sim-pty: %s needs a value\n%s", a.c_str(), kUsage);
                return nullptr;
            }
            return argv[++i];
        };
        const bool takesValue = a == "--model" || a == "--serial" || a == "--version" ||
                                a == "--print-demo-image";
        const char* v = takesValue ? value() : nullptr;
        if (takesValue && !v) return 2;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--model") {
            options.config.model = v;
        } else if (a == "--serial") {
            options.config.serial = v;
        } else if (a == "--no-firmware") {
            options.config.firmwareInstalled = false;
        } else if (a == "--version") {
            if (!parseVersion(v, options.config.loaderVersion)) return 2;
        } else if (a == "--transcript") {
            options.transcript = true;
        } else if (a == "--print-demo-image") {
            return printDemoImage(v);
        } else if (a == "--print-patch") {
            return printText(sim::loaderPatchText());
        } else {
            std::fprintf(stderr, "quillon-sim-pty: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return std::nullopt;
}

// Serves the interface on a new pseudo-terminal until Ctrl-C or termination.
int serve(const Options& options) {
    // Ctrl-C and termination arrive on a descriptor, so the pump can wait on both.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    platform::UniqueFd stopFd(signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!stopFd) {
        std::perror("quillon-sim-pty: signalfd");
        return 1;
    }

    std::string error;
    auto pty = simpty::PtySession::open(error);
    if (!pty) {
        std::fprintf(stderr, "quillon-sim-pty: %s\n", error.c_str());
        return 1;
    }
    auto device = std::make_shared<sim::QuillonSim>(options.config);
    sim::installSimBackend();
    sim::attachSim("pty", device);
    platform::CommFailure failure;
    auto port = platform::openCommDevice("sim:pty", &failure);
    platform::LineSettings line;  // 115200 8N1, DTR and RTS on: the firmware keeps running
    line.baudRate = 115200;
    if (!port || !port->setLineSettings(line)) {
        std::fprintf(stderr, "quillon-sim-pty: %s\n", failure.message.c_str());
        return 1;
    }

    std::printf("%s\n", pty->slavePath().c_str());
    std::fflush(stdout);
    const int rc = pty->serve(*port, stopFd.get());
    port->close();
    if (options.transcript) std::fputs(device->dumpTranscript().c_str(), stderr);
    if (rc != 0) {
        std::fprintf(stderr, "quillon-sim-pty: %s\n", std::strerror(rc));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> done = parseArguments(argc, argv, options)) return *done;
    return serve(options);
}
