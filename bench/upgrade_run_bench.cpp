// A whole upgrade of a 48 KiB image by quillon-upgrade's code against the simulated
// interface paced at the real line rates, once with the verify pass (the default)
// and once with --no-verify: the total time split into the fixed waits, the time on
// the wire and the rest, and the process's CPU share.
//
// Goal: CPU share <= 2 %.
#include "bench/bench_support.h"
#include "cli/upgrade_command.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

int RunOnce(const std::filesystem::path& work, bool verify) {
    namespace fs = std::filesystem;
    sim::Config config;
    config.paced = true;
    config.recordTranscript = false;
    sim::ScopedSim device("benchrun", std::make_shared<sim::QuillonSim>(config));

    // Real pauses, counted.
    platform::ScaledClock counting(1.0, 0);
    platform::ScopedClock useClock(counting);

    std::vector<std::string> args = {"--port", device.portName(), "--image",
                                     (work / "QVF-bench.mbl").string(), "--work-dir", work.string()};
    if (!verify) args.push_back("--no-verify");
    std::ostringstream out, err;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    const double wall = bench::NowSeconds() - t0;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    if (status != 0) {
        std::printf("run failed with status %d\n%s%s", status, out.str().c_str(), err.str().c_str());
        return 1;
    }

    // The command exchanges run at 115200 bit/s 8N1 (10 bits), the loader at 9600 8E1
    // (11 bits); the command bytes are few, so all are counted at the loader's rate
    // save the two identification exchanges and the serial write (about 80 bytes).
    const sim::Stats s = device->stats();
    const uint64_t bytes = s.bytesFromHost + s.bytesToHost;
    const double wire = bench::WireSeconds(bytes, 11, 9600);
    const double waits = counting.requestedMs() / 1000.0;
    std::printf("  total               %.2f s\n", wall);
    std::printf("  fixed waits         %.2f s (the pauses of the procedure and the reader threads)\n", waits);
    std::printf("  wire                %.2f s (%llu bytes at 9600 bit/s 8E1)\n", wire,
                static_cast<unsigned long long>(bytes));
    std::printf("  rest                %.2f s (flash work, answers, processing)\n", wall - waits - wire);
    std::printf("  CPU time            %.3f s = %.2f %% of the wall time (goal <= 2 %%)\n", cpu,
                100.0 * cpu / wall);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLON_DATA_DIR);
    const fs::path work = fs::temp_directory_path() / "quillon-bench-run";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(data / "PATCH.TXT", work / "PATCH.TXT");
    fs::copy_file(data / "Upgrade.reg", work / "Upgrade.reg");
    ::setenv("QUILLON_HIVE", (work / "hive").c_str(), 1);
    const auto image = sim::patternImage(0x4000, 48 * 1024, 1);
    std::ofstream(work / "QVF-bench.mbl", std::ios::binary) << sim::buildTiTxt(image);

    sim::installSimBackend();
    int failures = 0;
    for (const bool verify : {true, false}) {
        std::printf("%s\n", verify ? "with the verify pass (default)" : "with --no-verify");
        failures += RunOnce(work, verify);
    }
    fs::remove_all(work);
    return failures ? 1 : 0;
}

