// Programs a 48 KiB image through the loader client (CMySerial1) into the simulated
// interface paced at 9600 bit/s 8E1, and compares the time with the least the line
// allows for the bytes exchanged (plus the flash's own programming time), and the
// process's CPU time with the wall time.
//
// Goals: time / limit <= 1.05; CPU share <= 2 %.
#include "bench/bench_support.h"
#include "serial/bsl_client.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

int main(int argc, char** argv) {
    // The image size in KiB (48 unless given: smaller ones serve profiling).
    const std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 48;
    namespace fs = std::filesystem;
    sim::installSimBackend();
    sim::Config config;
    config.paced = true;
    config.recordTranscript = false;
    sim::ScopedSim device("bench", std::make_shared<sim::QuillonSim>(config));

    const auto image = sim::patternImage(0x4000, kib * 1024, 1);
    std::size_t dataBytes = 0;
    for (const auto& b : image) dataBytes += b.bytes.size();
    const fs::path path = fs::temp_directory_path() / "quillon-bench-48k.txt";
    std::ofstream(path, std::ios::binary) << sim::buildTiTxt(image);

    CMySerial1 bsl;
    if (bsl.comInit(device.portName().c_str(), 300, 4) != 0) return std::puts("comInit failed"), 1;
    bsl.bslReset(1);
    if (bsl.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, bsl.replyData) != 0 || bsl.txPasswd(nullptr) != 0)
        return std::puts("erase or password failed"), 1;

    const sim::Stats before = device->stats();
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    const int result = bsl.programTIText(path.c_str(), 1);
    const double wall = bench::NowSeconds() - t0;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const sim::Stats after = device->stats();
    bsl.comDone();
    fs::remove(path);
    if (result != 0) return std::printf("programTIText failed: %d\n", result), 1;

    const uint64_t bytes = (after.bytesFromHost - before.bytesFromHost) +
                           (after.bytesToHost - before.bytesToHost);
    const double wire = bench::WireSeconds(bytes, 11, 9600);
    const double flash = dataBytes * config.flash.byteProgramUs / 1e6;
    const double limit = wire + flash;
    std::printf("image                 %zu data bytes in %u blocks\n", dataBytes,
                after.blocksWritten - before.blocksWritten);
    std::printf("bytes exchanged       %llu (both directions, 11 bits each at 9600 bit/s)\n",
                static_cast<unsigned long long>(bytes));
    std::printf("time                  %.2f s\n", wall);
    std::printf("limit                 %.2f s (wire %.2f s + flash programming %.2f s)\n", limit,
                wire, flash);
    std::printf("time / limit          %.3f (goal <= 1.05)\n", wall / limit);
    std::printf("CPU time              %.3f s = %.2f %% of the wall time (goal <= 2 %%)\n", cpu,
                100.0 * cpu / wall);
    return 0;
}
