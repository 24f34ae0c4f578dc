// How often a run reads the port map and the hive, and what that costs: a port map
// of 1000 entries with every one of its names resolved (as --port all does), and a
// large hive with a run's text lookups.  Each is measured twice: as it runs (the
// file read once) and with the file's time changed before every lookup, which makes
// every lookup read and parse the whole file again.
#include "bench_support.h"

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_hive_format.h"
#include "platform/registry/registry_tree.h"
#include "platform/system/file_read.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_reads{0};
void countRead(const std::string&) { ++g_reads; }

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs `lookup` `count` times; with `touch`, the file's time moves before each.
void Measure(const char* what, const fs::path& file, int count, bool touch,
             const std::function<void(int)>& lookup) {
    g_reads = 0;
    const double start = bench::NowSeconds();
    for (int i = 0; i < count; ++i) {
        if (touch) fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
        lookup(i);
    }
    const double seconds = bench::NowSeconds() - start;
    std::printf("%-44s %5d lookups %5d reads %10.1f ms\n", what, count, g_reads.load(),
                seconds * 1e3);
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("quillon-file-reads-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::setFileReadObserver(&countRead);

    // The port map: 1000 entries, every name resolved once.
    const fs::path map = dir / "ports";
    std::string text;
    for (int i = 1; i <= 1000; ++i) text += "COM" + std::to_string(i) + " = sim:forte\n";
    writeFile(map, text);
    ::setenv("QUILLON_PORT_MAP", map.c_str(), 1);
    ::setenv("QUILLON_SYSFS_ROOT", (dir / "no-sysfs").c_str(), 1);
    for (bool touch : {true, false}) {
        Measure(touch ? "port map, 1000 names, file read each time" : "port map, 1000 names, read once",
                map, 1000, touch,
                [](int i) { (void)platform::resolvePortName("COM" + std::to_string(i + 1)); });
    }

    // The hive: about 20 MB of strings, and 36 lookups (a run of 24 lines).
    const fs::path hivePath = dir / "hive";
    {
        platform::RegTree tree;
        for (int k = 0; k < 200; ++k) {
            platform::RegKeyNode* key = tree.findOrCreate("Software\\Bulk\\K" + std::to_string(k), nullptr);
            for (int v = 0; v < 1000; ++v)
                key->setValue({"v" + std::to_string(v), platform::kRegSz, std::string(80, 'x')});
        }
        tree.findOrCreate("Software\\Texts", nullptr)->setValue({"t", platform::kRegSz, "text"});
        writeFile(hivePath, platform::serializeHive(tree));
    }
    std::printf("hive file: %.1f MB\n", static_cast<double>(fs::file_size(hivePath)) / 1e6);
    platform::Hive hive(hivePath.string());
    for (bool touch : {true, false}) {
        Measure(touch ? "hive, 36 lookups, file read each time" : "hive, 36 lookups, read once",
                hivePath, 36, touch, [&](int) {
                    std::string value;
                    (void)hive.queryString("Software\\Texts", "t", &value);
                });
    }

    platform::setFileReadObserver(nullptr);
    fs::remove_all(dir);
    return 0;
}
