// Whole upgrades by quillon-upgrade's code of interfaces behind a serial server:
// quillon-sim-pty --paced (real line rates, flash times and pauses) on a
// pseudo-terminal, served by ser2net on 127.0.0.1 as rfc2217://127.0.0.1:PORT,
// against the same interface opened locally (the pseudo-terminal itself), with and
// without the verify pass; then eight remote interfaces at once against one; and,
// to show where the remote run's time goes, the remote run once more with
// ser2net's chardelay off.  The simulators and ser2net are processes of their own,
// so the CPU time measured is this process's alone.
//
// Goals: remote <= 1.05 x local; eight remote at once <= 1.1 x one remote; this
// process's CPU time <= 2 % of the wall time.
//
//   build-release/bench/remote_link_bench [image KiB, default 16] [interfaces, default 8]
#include "bench/bench_support.h"
#include "cli/upgrade_command.h"
#include "sim/titxt_image.h"
#include "tests/support/ser2net_server.h"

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
using test_support::Ser2netServer;
using test_support::SimPtyPeer;

struct Figures {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Upgrades `count` paced interfaces, remote (through one ser2net) or local.
Figures Run(const fs::path& work, int count, bool remote, bool verify,
            const std::vector<std::string>& serverOptions = {}) {
    const fs::path image = work / "QVF-bench.mbl";
    std::vector<std::unique_ptr<SimPtyPeer>> peers;
    std::vector<std::string> devices;
    for (int i = 1; i <= count; ++i) {
        const std::string serial = "QVF00123" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        peers.push_back(std::make_unique<SimPtyPeer>(
            QUILLON_SIM_PTY_BIN,
            std::vector<std::string>{"--pty-loader", "--paced", "--serial", serial, "--report-file",
                                     (work / ("report" + std::to_string(i))).string(), "--expect-image",
                                     image.string()}));
        if (peers.back()->path().empty()) {
            std::printf("quillon-sim-pty did not start: %s\n", peers.back()->errorText().c_str());
            return {};
        }
        devices.push_back(peers.back()->path());
    }
    std::unique_ptr<Ser2netServer> server;
    std::string ports;
    if (remote) {
        server = std::make_unique<Ser2netServer>(devices, serverOptions);
        if (!server->ok()) {
            std::printf("ser2net did not start: %s\n", server->error().c_str());
            return {};
        }
        ports = server->urlList();
    } else {
        for (const auto& d : devices) ports += (ports.empty() ? "" : ",") + d;
    }

    std::vector<std::string> args = {"--port", ports, "--image", image.string(), "--work-dir", work.string(),
                                     "--log", (work / "runs.jsonl").string()};
    if (!verify) args.push_back("--no-verify");
    std::ostringstream out, err;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    Figures f{status == 0, bench::NowSeconds() - t0, bench::ProcessCpuSeconds() - cpu0};
    if (server) server->stop();
    for (int i = 1; i <= count; ++i) {
        peers[static_cast<std::size_t>(i - 1)]->stop();
        const std::string report = readText(work / ("report" + std::to_string(i)));
        if (report.find("image=equal\n") == std::string::npos || report.find("mode=firmware\n") == std::string::npos) {
            std::printf("interface %d does not hold the image afterwards:\n%s", i, report.c_str());
            f.ok = false;
        }
    }
    if (status != 0) std::printf("run failed with status %d\n%s%s", status, out.str().c_str(), err.str().c_str());
    return f;
}

void Print(const char* what, const Figures& f) {
    std::printf("  %-34s %7.2f s  CPU %.3f s = %.2f %%%s\n", what, f.wall, f.cpu, 100.0 * f.cpu / f.wall,
                f.ok ? "" : "  FAILED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int kib = argc > 1 ? std::atoi(argv[1]) : 16;
    const int count = argc > 2 ? std::atoi(argv[2]) : 8;
    if (kib <= 0 || count < 2) {
        std::fprintf(stderr, "usage: remote_link_bench [image KiB > 0] [interfaces >= 2]\n");
        return 2;
    }
    if (test_support::findSer2net().empty()) {
        std::fprintf(stderr, "%s\n", test_support::kNoSer2net);
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / "quillon-bench-remote";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work / "PATCH.TXT");
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Upgrade.reg", work / "Upgrade.reg");
    ::setenv("QUILLON_HIVE", (work / "hive").c_str(), 1);
    std::ofstream(work / "QVF-bench.mbl", std::ios::binary)
        << sim::buildTiTxt(sim::patternImage(0x4000, static_cast<std::size_t>(kib) * 1024, 1));

    std::printf("a %d KiB image, real pauses, the interfaces paced at the real line rates\n", kib);
    const Figures local = Run(work, 1, false, true);
    Print("local (pseudo-terminal), verify", local);
    const Figures remote = Run(work, 1, true, true);
    Print("remote (ser2net), verify", remote);
    const Figures localNv = Run(work, 1, false, false);
    Print("local, --no-verify", localNv);
    const Figures remoteNv = Run(work, 1, true, false);
    Print("remote, --no-verify", remoteNv);
    const Figures many = Run(work, count, true, true);
    const std::string manyName = std::to_string(count) + " remote at once, verify";
    Print(manyName.c_str(), many);

    // Where the remote run's time goes: ser2net holds what the interface sends for
    // about two characters' time (at least 1 ms) before it sends it on.
    const Figures noDelay = Run(work, 1, true, true, {"chardelay: false"});
    Print("remote, verify, chardelay: false", noDelay);

    std::printf("  remote / local, verify            %.3f (goal <= 1.05)\n", remote.wall / local.wall);
    std::printf("  remote / local, --no-verify       %.3f (goal <= 1.05)\n", remoteNv.wall / localNv.wall);
    std::printf("  remote without chardelay / local  %.3f\n", noDelay.wall / local.wall);
    std::printf("  %d remote / one remote             %.3f (goal <= 1.1)\n", count, many.wall / remote.wall);
    std::printf("  CPU, %d remote at once             %.2f %% of the wall time (goal <= 2 %%)\n", count,
                100.0 * many.cpu / many.wall);
    fs::remove_all(work);
    return local.ok && remote.ok && localNv.ok && remoteNv.ok && many.ok && noDelay.ok ? 0 : 1;
}
