// Whole upgrades by quillon-upgrade's code against the simulated interface (paced at
// the real line rates) behind a slow link that delivers every byte the interface
// sends 0, 50, 150 and 400 ms late: the run time against the delay, and how much of
// its growth the added round trips explain.
//
// Goal: the run time grows by no more than the round trips times the delay.
#include "bench/bench_support.h"
#include "cli/upgrade_command.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/slow_link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RunFigures {
    bool ok = false;
    double wall = 0;
    uint64_t roundTrips = 0;
};

RunFigures RunOnce(const std::filesystem::path& work, int delayMs) {
    sim::Config config;
    config.paced = true;
    config.recordTranscript = false;
    sim::ScopedSim device("benchslow", std::make_shared<sim::QuillonSim>(config));
    const auto link = test_support::SlowLink::attach("benchslow", device.portName(),
                                                     std::chrono::milliseconds(delayMs));
    platform::ScaledClock realTime(1.0, 0);
    platform::ScopedClock useClock(realTime);

    const std::vector<std::string> args = {"--port", link->portName(), "--image",
                                           (work / "QVF-bench.mbl").string(), "--work-dir", work.string()};
    std::ostringstream out, err;
    const double t0 = bench::NowSeconds();
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    RunFigures figures;
    figures.wall = bench::NowSeconds() - t0;
    figures.ok = status == 0;
    if (!figures.ok) {
        std::printf("run at %d ms failed with status %d\n%s%s", delayMs, status, out.str().c_str(),
                    err.str().c_str());
    }
    // Each loader request is two round trips (its sync and its frame); each firmware
    // command one.
    const sim::Stats s = device->stats();
    figures.roundTrips = s.syncsAnswered + s.framesAccepted + s.firmwareCommands;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLON_DATA_DIR);
    const std::size_t imageBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4096;
    const fs::path work = fs::temp_directory_path() / "quillon-bench-slow";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(data / "PATCH.TXT", work / "PATCH.TXT");
    fs::copy_file(data / "Upgrade.reg", work / "Upgrade.reg");
    ::setenv("QUILLON_HIVE", (work / "hive").c_str(), 1);
    const auto image = sim::patternImage(0x4000, imageBytes, 1);
    std::ofstream(work / "QVF-bench.mbl", std::ios::binary) << sim::buildTiTxt(image);

    sim::installSimBackend();
    std::printf("whole run of a %zu-byte image, every byte from the interface late by:\n", imageBytes);
    std::printf("  delay   run time   growth   round trips   round trips x delay   growth / (round trips x delay)\n");
    int failures = 0;
    double base = 0;
    for (const int delayMs : {0, 50, 150, 400}) {
        const RunFigures f = RunOnce(work, delayMs);
        if (!f.ok) ++failures;
        if (delayMs == 0) base = f.wall;
        const double added = static_cast<double>(f.roundTrips) * delayMs / 1000.0;
        const double growth = f.wall - base;
        std::printf("  %3d ms  %7.2f s  %6.2f s  %11llu  %17.2f s", delayMs, f.wall, growth,
                    static_cast<unsigned long long>(f.roundTrips), added);
        if (delayMs > 0) std::printf("  %8.2f", growth / added);
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return failures ? 1 : 0;
}
