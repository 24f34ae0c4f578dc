// The port map and the hive are read once while they stay the same: every port
// name of a run and every text lookup are answered from what was read, and a file
// that changed (in its size, its times or by being replaced) is read again.  The
// reads are counted through the file-read observer.
#include "platform/ports/port_map.h"
#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_hive_format.h"
#include "platform/registry/registry_tree.h"
#include "platform/system/file_read.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

std::mutex g_readsMutex;
std::map<std::string, int> g_reads;

void countRead(const std::string& path) {
    std::lock_guard lock(g_readsMutex);
    ++g_reads[path];
}

// Counts the reads of each file while it lives.
class ReadCounter {
public:
    ReadCounter() {
        reset();
        setFileReadObserver(&countRead);
    }
    ~ReadCounter() { setFileReadObserver(nullptr); }
    int of(const std::filesystem::path& path) const {
        std::lock_guard lock(g_readsMutex);
        const auto found = g_reads.find(path.string());
        return found == g_reads.end() ? 0 : found->second;
    }
    void reset() {
        std::lock_guard lock(g_readsMutex);
        g_reads.clear();
    }
};

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string portMapOf(int ports, const std::string& target) {
    std::string text;
    for (int i = 1; i <= ports; ++i) text += "COM" + std::to_string(i) + " = " + target + "\n";
    return text;
}

TEST(ReadOnce, APortMapIsReadOnceForEveryNameOfARunAndAgainWhenItChanges) {
    TempDir dir;
    const auto map = dir.path() / "ports";
    writeFile(map, portMapOf(200, "sim:forte"));
    ScopedEnv mapPath("QUILLON_PORT_MAP", map.string());
    ScopedEnv noSysfs("QUILLON_SYSFS_ROOT", (dir.path() / "no-sysfs").string());
    ReadCounter reads;

    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(resolvePortName("COM" + std::to_string(i)), "sim:forte") << i;
    EXPECT_EQ(listSerialPorts().size(), 200u);
    EXPECT_EQ(reads.of(map), 1);

    // Changed in place (another size), then replaced by a file of the same size.
    writeFile(map, portMapOf(3, "sim:tenor"));
    EXPECT_EQ(resolvePortName("COM2"), "sim:tenor");
    EXPECT_EQ(readPortMap(map.string()).size(), 3u);
    EXPECT_EQ(reads.of(map), 2);
    const auto replacement = dir.path() / "ports.new";
    writeFile(replacement, portMapOf(3, "sim:bass_"));
    std::filesystem::rename(replacement, map);
    EXPECT_EQ(resolvePortName("COM3"), "sim:bass_");
    EXPECT_EQ(reads.of(map), 3);

    // A map that went away is no map, and one that comes back is read.
    std::filesystem::remove(map);
    EXPECT_TRUE(readPortMap(map.string()).empty());
    writeFile(map, portMapOf(1, "sim:alto"));
    EXPECT_EQ(resolvePortName("COM1"), "sim:alto");
}

// A hive with `count` strings under Software\Texts, written as another program
// would write it.
std::string hiveText(int count, const std::string& prefix) {
    RegTree tree;
    RegKeyNode* key = tree.findOrCreate("Software\\Texts", nullptr);
    for (int i = 0; i < count; ++i)
        key->setValue({"t" + std::to_string(i), kRegSz, prefix + std::to_string(i)});
    return serializeHive(tree);
}

TEST(ReadOnce, AHiveIsReadOnceForEveryLookupAndAgainWhenAnotherWriterChangesIt) {
    TempDir dir;
    const auto path = dir.path() / "hive";
    writeFile(path, hiveText(24, "text "));
    ReadCounter reads;
    Hive hive(path.string());

    std::string text;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 24; ++i) {
            ASSERT_EQ(hive.queryString("Software\\Texts", "t" + std::to_string(i), &text),
                      RegStatus::Ok);
            EXPECT_EQ(text, "text " + std::to_string(i));
        }
    }
    // Lookups that create the key on the way, as the text catalog's do.
    ASSERT_EQ(hive.createKeyAndQueryString("Software\\Texts", "t5", &text), RegStatus::Ok);
    EXPECT_EQ(reads.of(path), 1);

    // Another program replaces the file: its texts are seen.
    writeFile(path, hiveText(24, "other text "));
    ASSERT_EQ(hive.queryString("Software\\Texts", "t7", &text), RegStatus::Ok);
    EXPECT_EQ(text, "other text 7");
    EXPECT_EQ(reads.of(path), 2);

    // Our own change is seen without reading the file back, and by a reader that
    // opens the file afresh.
    ASSERT_EQ(hive.setString("Software\\Texts", "t7", "changed"), RegStatus::Ok);
    ASSERT_EQ(hive.queryString("Software\\Texts", "t7", &text), RegStatus::Ok);
    EXPECT_EQ(text, "changed");
    EXPECT_EQ(reads.of(path), 2);
    std::string written;
    {
        std::ifstream in(path, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    HiveParseError error;
    const auto reread = parseHiveText(written, &error);
    ASSERT_TRUE(reread);
    const RegValue* value = reread->find("Software\\Texts")->value("t7");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->data, "changed");

    // A hive that went away is empty, and a new one is read.
    std::filesystem::remove(path);
    EXPECT_EQ(hive.queryString("Software\\Texts", "t7", &text), RegStatus::NotFound);
    writeFile(path, hiveText(2, "new "));
    ASSERT_EQ(hive.queryString("Software\\Texts", "t1", &text), RegStatus::Ok);
    EXPECT_EQ(text, "new 1");
}

TEST(ReadOnce, LookupsFromManyThreadsShareOneRead) {
    TempDir dir;
    const auto path = dir.path() / "hive";
    writeFile(path, hiveText(64, "text "));
    ReadCounter reads;
    Hive hive(path.string());

    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::string text;
            for (int i = 0; i < 64; ++i) {
                const std::string name = "t" + std::to_string((i + t * 8) % 64);
                if (hive.queryString("Software\\Texts", name, &text) != RegStatus::Ok ||
                    text != "text " + name.substr(1))
                    ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
    EXPECT_EQ(reads.of(path), 1);
}

}  // namespace
}  // namespace platform
