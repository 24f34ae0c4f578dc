// quillon-upgrade upgrading 8 simulated interfaces at once, paced at the real line
// rates, against the single run of one: the wall time of both, their ratio, and the
// process's CPU share while the eight run.
//
// Goals: 8 at once <= 1.1 x the time of one; CPU time <= 2 % of the wall time.
//
//   build/bench/many_ports_bench [image KiB, default 16] [interfaces, default 8]
#include "bench/bench_support.h"
#include "cli/upgrade_command.h"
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

namespace fs = std::filesystem;

struct Figures {
    int status;
    double wall;
    double cpu;
};

// Attaches `count` paced Fortes as sim:bench1 ... and runs the command on them.
Figures Run(const fs::path& work, int count, bool single) {
    std::vector<std::unique_ptr<sim::ScopedSim>> devices;
    std::string ports;
    for (int i = 1; i <= count; ++i) {
        sim::Config config;
        config.paced = true;
        config.recordTranscript = false;
        config.serial = "QVF00123" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        devices.push_back(std::make_unique<sim::ScopedSim>("bench" + std::to_string(i),
                                                           std::make_shared<sim::QuillonSim>(config)));
        ports += (ports.empty() ? "" : ",") + devices.back()->portName();
    }
    const std::vector<std::string> args = {"--port", ports, "--image", (work / "QVF-bench.mbl").string(),
                                           "--work-dir", work.string(), "--log", (work / "runs.jsonl").string()};
    std::ostringstream out, err;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    const Figures f{status, bench::NowSeconds() - t0, bench::ProcessCpuSeconds() - cpu0};
    if (status != 0) std::printf("%s run failed with status %d\n%s%s", single ? "single" : "many", status,
                                 out.str().c_str(), err.str().c_str());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int kib = argc > 1 ? std::atoi(argv[1]) : 16;
    const int count = argc > 2 ? std::atoi(argv[2]) : 8;
    if (kib <= 0 || count < 2) {
        std::fprintf(stderr, "usage: many_ports_bench [image KiB > 0] [interfaces >= 2]\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / "quillon-bench-many";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work / "PATCH.TXT");
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Upgrade.reg", work / "Upgrade.reg");
    ::setenv("QUILLON_HIVE", (work / "hive").c_str(), 1);
    std::ofstream(work / "QVF-bench.mbl", std::ios::binary)
        << sim::buildTiTxt(sim::patternImage(0x4000, static_cast<std::size_t>(kib) * 1024, 1));
    sim::installSimBackend();

    std::printf("a %d KiB image, real pauses, the verify pass on\n", kib);
    const Figures one = Run(work, 1, true);
    std::printf("  one interface           %.2f s, CPU %.3f s = %.2f %%\n", one.wall, one.cpu,
                100.0 * one.cpu / one.wall);
    const Figures many = Run(work, count, false);
    std::printf("  %d interfaces at once    %.2f s, CPU %.3f s = %.2f %% of the wall time (goal <= 2 %%)\n",
                count, many.wall, many.cpu, 100.0 * many.cpu / many.wall);
    std::printf("  ratio                   %.3f (goal <= 1.1)\n", many.wall / one.wall);
    fs::remove_all(work);
    return one.status == 0 && many.status == 0 ? 0 : 1;
}
