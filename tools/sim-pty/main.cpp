// quillon-sim-pty: serves a simulated Quillon interface on a pseudo-terminal until
// Ctrl-C or termination, so that any program (the wizard, a terminal, a Windows
// program under Wine) can talk to it as to a serial device; or echoes what it gets,
// as a peer for serial device tests.  Also prints the project's demo images (the
// sample work folder's Demo/QVF-demo.mbl and Demo/QVT-demo.mbl) and loader patch.
#include "platform/system/file_read.h"
#include "sim/loader_patch.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tools/sim-pty/device_bridge.h"
#include "tools/sim-pty/end_report.h"
#include "tools/sim-pty/pty_session.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <sys/signalfd.h>

namespace {

const char* kUsage =
    "usage: quillon-sim-pty [--pty-loader] [--model NAME] [--serial S] [--no-firmware]\n"
    "                       [--loader-version 0xNNNN] [--paced] [--transcript]\n"
    "                       [--report-file FILE] [--expect-image FILE]\n"
    "       quillon-sim-pty --loopback\n"
    "       quillon-sim-pty --print-demo-image forte|tenor | --print-patch | --version\n"
    "\n"
    "Serves a simulated Quillon interface on a pseudo-terminal and prints the path of\n"
    "its slave side as the first line of standard output; runs until Ctrl-C or\n"
    "termination (SIGTERM).\n"
    "\n"
    "A pseudo-terminal carries no modem lines and no line format.  By default only the\n"
    "firmware's command protocol (S{10,3}, S{10,r}, S{10,w,...}) works over it.  With\n"
    "--pty-loader the bytes stand in for the DTR/RTS sequences: a synchronisation\n"
    "byte 0x80 while the firmware runs starts the bootstrap loader first, and an 'S'\n"
    "while the loader waits between frames restarts the firmware first, so that a\n"
    "whole upgrade runs across the pseudo-terminal (see docs/simulator.md).\n"
    "\n"
    "  --pty-loader        reach the loader without modem lines (above)\n"
    "  --model NAME        answer to the model query (default \"Quillon Forte\")\n"
    "  --serial S          serial number in information flash (default QVF0012345)\n"
    "  --no-firmware       no firmware image: the device stays silent\n"
    "  --loader-version 0xNNNN\n"
    "                      loader version word (default 0x0150); also --version 0xNNNN\n"
    "  --paced             keep real time: every character takes its time on the\n"
    "                      wire at the line rate of the mode (115200 8N1 firmware,\n"
    "                      9600 8E1 loader), flash work its time (docs/simulator.md);\n"
    "                      by default everything is answered at once\n"
    "  --transcript        print the exchange on standard error at the end\n"
    "  --report-file FILE  write the device's end state to FILE at the end (mode,\n"
    "                      serial number, counts; key=value lines)\n"
    "  --expect-image FILE with --report-file: also report whether the flash holds\n"
    "                      exactly this TI-TXT image (image=equal)\n"
    "  --loopback          no interface: every byte received is sent back\n"
    "  --print-demo-image  write a demo image (TI-TXT) to standard output: what the\n"
    "                      simulated interface's firmware is programmed with in the\n"
    "                      demo (the work folder's Demo/, never Image/: a demo image\n"
    "                      in a real interface would replace its firmware)\n"
    "  --print-patch       write the loader patch (PATCH.TXT) to standard output\n"
    "  --version           print the program's version\n";

// An image to compare with is a TI-TXT file; none is near this size.
constexpr std::size_t kMaxImageBytes = 4u << 20;

int printText(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}

// What the command line asks of a served interface.
struct Options {
    sim::Config config;
    bool transcript = false;
    bool followLoader = false;
    bool loopback = false;
    std::string reportFile;
    std::string expectImage;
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
        // --version alone prints the program's version; followed by a number it is the
        // loader's version word, as --loader-version.
        const bool loaderVersion = a == "--loader-version" ||
                                   (a == "--version" && i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])));
        if (a == "--version" && !loaderVersion) {
            std::printf("quillon-sim-pty %s\n", QUILLON_VERSION);
            return 0;
        }
        const bool takesValue = a == "--model" || a == "--serial" || loaderVersion ||
                                a == "--print-demo-image" || a == "--report-file" ||
                                a == "--expect-image";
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
        } else if (loaderVersion) {
            if (!parseVersion(v, options.config.loaderVersion)) return 2;
        } else if (a == "--transcript") {
            options.transcript = true;
        } else if (a == "--paced") {
            options.config.paced = true;
        } else if (a == "--pty-loader") {
            options.followLoader = true;
        } else if (a == "--loopback") {
            options.loopback = true;
        } else if (a == "--report-file") {
            options.reportFile = v;
        } else if (a == "--expect-image") {
            options.expectImage = v;
        } else if (a == "--print-demo-image") {
            return printDemoImage(v);
        } else if (a == "--print-patch") {
            return printText(sim::loaderPatchText());
        } else {
            std::fprintf(stderr, "quillon-sim-pty: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (!options.expectImage.empty() && options.reportFile.empty()) {
        std::fprintf(stderr, "quillon-sim-pty: --expect-image needs --report-file\n%s", kUsage);
        return 2;
    }
    if (options.loopback && (options.followLoader || !options.reportFile.empty())) {
        std::fprintf(stderr, "quillon-sim-pty: --loopback serves no interface\n%s", kUsage);
        return 2;
    }
    return std::nullopt;
}

// The image of --expect-image; false (and said why) when it cannot be used.
bool loadImage(const std::string& path, std::optional<std::vector<sim::ImageBlock>>& image) {
    if (path.empty()) return true;
    const platform::FileReadResult file = platform::readRegularFile(path, kMaxImageBytes);
    if (!file.ok()) {
        std::fprintf(stderr, "quillon-sim-pty: cannot read %s: %s\n", path.c_str(),
                     file.reason().c_str());
        return false;
    }
    image = sim::parseTiTxt(file.content);
    if (!image) {
        std::fprintf(stderr, "quillon-sim-pty: %s is not a TI-TXT image\n", path.c_str());
        return false;
    }
    return true;
}

bool writeReport(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "quillon-sim-pty: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "quillon-sim-pty: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Serves the interface (or the echo) on a new pseudo-terminal until Ctrl-C or
// termination.
int serve(const Options& options) {
    std::optional<std::vector<sim::ImageBlock>> image;
    if (!loadImage(options.expectImage, image)) return 2;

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
    if (options.loopback) {
        std::printf("%s\n", pty->slavePath().c_str());
        std::fflush(stdout);
        const int rc = pty->serve(simpty::echo, stopFd.get());
        if (rc != 0) std::fprintf(stderr, "quillon-sim-pty: %s\n", std::strerror(rc));
        return rc != 0 ? 1 : 0;
    }

    auto device = std::make_shared<sim::QuillonSim>(options.config);
    sim::installSimBackend();
    sim::attachSim("pty", device);
    platform::CommFailure failure;
    auto port = platform::openCommDevice("sim:pty", &failure);
    if (!port) {
        std::fprintf(stderr, "quillon-sim-pty: %s\n", failure.message.c_str());
        return 1;
    }
    simpty::DeviceBridge bridge(*device, *port, options.followLoader, options.config.paced);
    if (!bridge.start()) {
        std::fprintf(stderr, "quillon-sim-pty: cannot set the simulated port's line\n");
        return 1;
    }

    // Paced, the answers come in their own time, through their own thread.
    std::atomic<bool> stopForwarding{false};
    std::thread forwarder;
    if (options.config.paced)
        forwarder = std::thread([&] { simpty::forwardAnswers(*port, pty->master(), stopForwarding); });

    std::printf("%s\n", pty->slavePath().c_str());
    std::fflush(stdout);
    const int rc = pty->serve(
        [&bridge](const uint8_t* data, std::size_t count, std::vector<uint8_t>& answer) {
            return bridge.pass(data, count, answer);
        },
        stopFd.get());
    stopForwarding = true;
    if (forwarder.joinable()) forwarder.join();
    port->close();
    if (options.transcript) std::fputs(device->dumpTranscript().c_str(), stderr);
    const bool reported =
        options.reportFile.empty() || writeReport(options.reportFile, simpty::endReport(*device, image));
    if (rc != 0) {
        std::fprintf(stderr, "quillon-sim-pty: %s\n", std::strerror(rc));
        return 1;
    }
    return reported ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> done = parseArguments(argc, argv, options)) return *done;
    return serve(options);
}
