// What the wizard's idle re-list of its port drop-down costs the window's thread:
// one listSerialPorts() (the machine's serial devices and the port map) and the
// entries it offers, taken every two seconds while nothing runs.  The machine's own
// ports are what it has; the port map gets `entries` lines.
//
// Goal: a re-list keeps the window from its event loop far less than the 50 ms the
// window may block at most: median at most 10 ms.  Built for Linux and Windows (there
// the machine's ports come from the device map and SetupAPI).
//
//   build/bench/port_list_bench [map entries, default 16] [rounds, default 200]
#include "dialog/port_choice.h"
#include "platform/ports/ports.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace {
double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const int entries = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const fs::path map = fs::temp_directory_path() / ("port_list_bench_" + std::to_string(getpid()));
    {
        std::ofstream out(map);
        for (int i = 0; i < entries; ++i) out << "COM" << (100 + i) << " = sim:bench" << i << "\n";
    }
#ifdef _WIN32
    _putenv_s("QUILLON_PORT_MAP", map.string().c_str());
#else
    ::setenv("QUILLON_PORT_MAP", map.c_str(), 1);
#endif

    std::vector<double> ms;
    std::size_t offered = 0;
    for (int i = 0; i < rounds; ++i) {
        const double start = NowSeconds();
        const auto listed = platform::listSerialPorts();
        const auto ports = dialog::OfferedPorts(listed, "COM3");
        ms.push_back((NowSeconds() - start) * 1000.0);
        offered = ports.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("re-list of %zu ports (%d from the port map), %d rounds: median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                offered, entries, rounds, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    fs::remove(map);
    return ms[ms.size() / 2] <= 10.0 ? 0 : 1;
}
