// How the parsers of outside input grow with their input: the port map, a registry
// file with one deep key (refused at the depth limit), one with many values in one
// key (applied, written and read back as a hive), and the hive file at the depth
// limit.  Each size is parsed a few times; the time per run is printed with
// the time per item (line, or key level), which stays flat when the parser is linear.
#include "bench_support.h"

#include "platform/ports/port_map.h"
#include "platform/registry/reg_import.h"
#include "platform/registry/registry_hive_format.h"
#include "platform/registry/registry_tree.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

void Measure(const char* what, std::size_t lines, const std::string& text,
             const std::function<void(const std::string&)>& parse) {
    constexpr int kRuns = 3;
    const double start = bench::NowSeconds();
    for (int i = 0; i < kRuns; ++i) parse(text);
    const double perRun = (bench::NowSeconds() - start) / kRuns;
    std::printf("%-28s %8zu items %9zu bytes %9.2f ms %8.1f ns/item\n", what, lines, text.size(),
                perRun * 1e3, perRun * 1e9 / static_cast<double>(lines));
}

}  // namespace

int main() {
    for (std::size_t lines : {20000u, 40000u, 300000u}) {
        std::string map;
        for (std::size_t i = 0; i < lines; ++i) map += "COM" + std::to_string(i % 50000 + 1) + " = sim:forte\n";
        Measure("port map", lines, map, [](const std::string& t) { (void)platform::parsePortMap(t); });
    }
    for (std::size_t depth : {10000u, 100000u, 1000000u}) {
        std::string reg = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER";
        for (std::size_t i = 0; i < depth; ++i) reg += "\\a";
        reg += "]\r\n\"v\"=\"x\"\r\n";
        Measure("registry file, one deep key", depth, reg, [](const std::string& t) {
            platform::RegFileError error;
            (void)platform::parseRegistryFile(t, &error);
        });
    }
    for (std::size_t values : {20000u, 200000u}) {
        std::string reg = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Many]\r\n";
        for (std::size_t i = 0; i < values; ++i) reg += "\"v" + std::to_string(i) + "\"=\"x\"\r\n";
        Measure("registry file, one key", values, reg, [](const std::string& t) {
            platform::RegFileError error;
            platform::RegTree applied;
            platform::applyRegistryScript(*platform::parseRegistryFile(t, &error), applied);
            platform::HiveParseError hiveError;
            (void)platform::parseHiveText(platform::serializeHive(applied), &hiveError);
        });
    }
    platform::RegTree tree;
    platform::RegKeyNode* node = &tree.root();
    for (std::size_t i = 0; i < platform::kMaxKeyDepth; ++i) node = &node->childOrCreate("a", nullptr);
    const std::string hive = platform::serializeHive(tree);
    Measure("hive at the depth limit", platform::kMaxKeyDepth, hive, [](const std::string& t) {
        platform::HiveParseError error;
        (void)platform::parseHiveText(t, &error);
    });
    std::printf("CPU %.2f s\n", bench::ProcessCpuSeconds());
}
