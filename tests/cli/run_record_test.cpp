// The pieces of quillon-upgrade's record of a run: the image digest, JSON text that
// survives any bytes a device or a file name brings, the log that appends whole
// lines from many threads, the combined exit status, and the port list options.
#include "cli/exit_status.h"
#include "cli/json_line.h"
#include "cli/port_runs.h"
#include "cli/options.h"
#include "cli/run_log.h"
#include "cli/run_record.h"
#include "cli/sha256.h"

#ifndef _WIN32
#include "tests/support/fake_sysfs.h"
#endif
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// SHA-256 padding appends one 0x80 byte and an 8-byte length, so 55 bytes fill a block exactly (55
// + 1 + 8 = 64) and 56 spill into a second one. A million bytes is 15625 whole blocks, which
// leaves the padding a block to itself.
TEST(Sha256, KnownDigestsAcrossTheBlockAndPaddingBoundaries) {
    struct Case {
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55 bytes still take the length in the same block, 56 do not; 64 is one
        // whole block; 119 and 120 the same edges one block further.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The failure message gives the size, not the data, so a mismatch on the million-byte case
    // stays readable.
    for (const Case& c : cases) EXPECT_EQ(cli::Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
}

TEST(JsonLine, EscapesEverythingJsonCannotCarryAsItIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"QVF0012345", "\"QVF0012345\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\r\ttab", "\"line\\nnext\\r\\ttab\""},
        {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
        {"\x7f", "\"\\u007f\""},
        {"日本", "\"日本\""},                      // valid UTF-8 passes
        {"bad\xff", "\"bad\\ufffd\""},            // a byte that is no UTF-8
        {"\xc0\x80", "\"\\ufffd\\ufffd\""},       // an overlong NUL
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a UTF-16 surrogate
        {"cut\xe6\x97", "\"cut\\ufffd\\ufffd\""},  // a sequence cut short
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cli::JsonQuoted(in), out);
}

// Only some fields are set here. Those left unset, such as the USB identity, the serial number
// afterwards and the image digest, must still appear as null, so a reader of the log finds the
// same keys in each record. The record must also hold no newline, because the log keeps one record
// to a line.
TEST(JsonLine, RecordHasEveryFieldWithNullForWhatIsNotKnown) {
    cli::RunRecord r;
    // A fixed start time makes the expected "time" text exact: 1,800,000,000 seconds after the
    // epoch is 2027-01-15T08:00:00Z.
    r.started = std::chrono::system_clock::from_time_t(1'800'000'000);
    r.port = "COM3";
    r.model = "Quillon Forte";
    r.serialBefore = "QVF0012345";
    r.status = cli::kExitVerify;
    r.erased = true;
    // Durations are written with three decimals, so 61.2345 is expected as 61.235.
    r.seconds = 61.2345;
    r.verification = "failed";
    const std::string json = cli::RecordJson(r);
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // The version and host pieces stop after the opening quote because their values depend on the
    // build and the machine; the quote still proves that a string was written and not null. The
    // exit status is spelled out as 14 beside its result name, so renumbering kExitVerify fails
    // here.
    for (const char* piece :
         {"\"time\":\"2027-01-15T08:00:00Z\"", "\"version\":\"", "\"port\":\"COM3\"", "\"usb\":null",
          "\"serial_before\":\"QVF0012345\"", "\"serial_after\":null", "\"image_sha256\":null",
          "\"result\":\"verify-failed\"", "\"exit_status\":14", "\"erased\":true", "\"duration_s\":61.235",
          "\"verification\":\"failed\"", "\"host\":\""}) {
        EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
    }
}

#ifndef _WIN32
// A USB serial adapter in a sysfs tree as the kernel lays it out (the port list
// tests' fake tree, with just that adapter), and a port map entry beside it.
TEST(RunRecordPort, UsbIdentityOfAnAdapterAndNoneForAMapEntry) {
    test_support::Sandbox sandbox("usb");
    sandbox.isolatePorts();
    test_support::FakeSysfs sysfs(sandbox.root() / "sys");
    sysfs.addTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio", std::nullopt,
                 "usb-serial");
    // The USB device's directory is an ancestor of the tty's own path (usb1/1-1 above
    // 1-1:1.0/ttyUSB0), and the vendor, product and serial number belong to that ancestor. The two
    // paths must keep this common prefix for the adapter's identity to be found.
    sysfs.usbDevice("pci0000:00/usb1/1-1", "0403", "6001", "", "FT232R USB UART", "A10K2XYZ");
    sandbox.mapPort("COM9 = sim:bench");

    cli::RunRecord adapter;
    // No map entry names COM1; it must resolve to the tty in the fake tree.
    adapter.port = "COM1";
    cli::DescribePort(adapter);
    EXPECT_EQ(adapter.device, "/dev/ttyUSB0");
    // This has to be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(adapter.usb);
    EXPECT_NE(adapter.usb->find("USB 0403:6001"), std::string::npos) << *adapter.usb;
    EXPECT_NE(adapter.usb->find("A10K2XYZ"), std::string::npos) << *adapter.usb;

    cli::RunRecord mapped;
    mapped.port = "COM9";
    cli::DescribePort(mapped);
    EXPECT_EQ(mapped.device, "sim:bench");
    // A map entry's target is taken as the device text, with no USB identity, even while an
    // adapter is present in the same tree.
    EXPECT_FALSE(mapped.usb);
}
#endif

TEST(RunRecordTime, UtcTimeIsWrittenInIsoFormAcrossDateBoundaries) {
    struct Case {
        std::time_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951'782'400, "2000-02-29T00:00:00Z"},    // a leap day
        {1'798'761'599, "2026-12-31T23:59:59Z"},  // the last second of a year
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::UtcIsoTime(std::chrono::system_clock::from_time_t(c.seconds)), c.text);
    }
    EXPECT_FALSE(cli::HostName().empty()) << "every machine this runs on has a name";
}

// Gives each test a temporary folder of its own. temp_ must stay declared before dir_, because
// members are initialised in declaration order and dir_ is read from temp_.
class RunLogTest : public ::testing::Test {
protected:
    std::vector<std::string> Lines(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    test_support::TempDir temp_{"log"};
    const fs::path dir_ = temp_.path();
};

// Eight threads append 200 lines each through one shared log, to a file that already holds a line.
// Each line carries its thread, its index and a pad whose length follows from both, so it can be
// checked from its own content whatever order the threads wrote in.
TEST_F(RunLogTest, LinesFromManyThreadsStayWholeAndEarlierLinesStay) {
    const fs::path path = dir_ / "runs.jsonl";
    // The temporary stream closes at the end of this statement, so the earlier line is on disk
    // before the log opens the file.
    std::ofstream(path) << "{\"earlier\":1}\n";
    std::string error;
    auto log = cli::RunLog::Open(path.string(), error);
    ASSERT_TRUE(log) << error;
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the log is
        // shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Lines of different lengths, long enough that a split write would show.
                std::string why;
                const std::string line = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) +
                                         ",\"pad\":\"" + std::string(100 + 37 * t + i, 'x') + "\"}";
                EXPECT_TRUE(log->Append(line, why)) << why;
            }
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = Lines(path);
    // 1 earlier line + 8 * 200 = 1601. It is an ASSERT because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
    EXPECT_EQ(lines[0], "{\"earlier\":1}");
    std::set<std::string> seen;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        // The prefix {"t": is five characters long, and stoi stops at the comma after the number.
        const auto t = std::stoi(l.substr(5));
        const auto i = std::stoi(l.substr(l.find("\"i\":") + 4));
        // The whole line is rebuilt from the two numbers read out of it. For t = 2 and i = 5 the
        // pad must be 100 + 74 + 5 = 179 characters, so text lost or mixed in from another thread
        // shows as a difference.
        EXPECT_EQ(l, "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + ",\"pad\":\"" +
                         std::string(100 + 37 * t + i, 'x') + "\"}");
        seen.insert(l);
    }
    // The set drops duplicates, so a full count shows that no line was written twice in place of
    // another.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// Open returns nothing on failure and puts the reason in error. A missing parent folder is
// reported, not created.
TEST_F(RunLogTest, ALogThatCannotBeOpenedSaysWhy) {
    std::string error;
    EXPECT_FALSE(cli::RunLog::Open(dir_.string(), error));  // a folder
    EXPECT_NE(error.find(dir_.string()), std::string::npos) << error;
    EXPECT_FALSE(cli::RunLog::Open((dir_ / "no" / "such" / "log").string(), error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

// An interrupted port decides the result even among other failures. Otherwise statuses that are
// all alike are passed through, and a mixture, whether of success and failure or of different
// failures, becomes kExitSomeFailed.
TEST(CombinedExitStatus, ZeroOnlyWhenEveryPortSucceeded) {
    struct Case {
        std::vector<int> statuses;
        int combined;
    };
    const Case cases[] = {
        {{0, 0, 0}, cli::kExitSuccess},
        {{0, cli::kExitVerify, 0}, cli::kExitSomeFailed},
        {{cli::kExitVerify, cli::kExitVerify}, cli::kExitVerify},  // all alike: that status
        {{cli::kExitPortUnavailable, cli::kExitNoModelAnswer}, cli::kExitSomeFailed},
        {{0, cli::kExitInterrupted, cli::kExitMassErase}, cli::kExitInterrupted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::CombinedExitStatus(c.statuses), c.combined) << ::testing::PrintToString(c.statuses);
    }
}

// The port list keeps the order given. Recovery is held to a single named port and an explicit
// image, while an ordinary run may leave the image out.
TEST(PortListOptions, ListsAllAndTheirErrors) {
    std::string error;
    auto o = cli::ParseOptions({"--port", "COM3,COM4,/dev/ttyUSB2"}, error);
    ASSERT_TRUE(o) << error;  // no --image: each interface's own
    EXPECT_EQ(o->ports, (std::vector<std::string>{"COM3", "COM4", "/dev/ttyUSB2"}));
    o = cli::ParseOptions({"--port", "all", "--json", "--log", "runs.jsonl"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->allPorts);
    EXPECT_EQ(o->logPath, "runs.jsonl");

    // Each text is only a fragment of the message, so the wording around it can change. A trailing
    // comma counts as an empty last name, just as a doubled one does in the middle.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--port", "COM3,,COM4"}, "empty port name"},
        {{"--port", "COM3,COM4,COM3"}, "names COM3 twice"},
        {{"--port", "COM3,"}, "empty port name"},
        {{"--port", "COM3,COM4", "--image", "x.mbl", "--recovery"}, "one interface"},
        {{"--port", "all", "--image", "x.mbl", "--recovery"}, "one interface"},
        {{"--port", "COM3", "--recovery"}, "--image is missing"},
        {{"--port", "COM3", "--recovery", "--json"}, "--image is missing"},
        {{"--port", "COM3,COM4", "--log"}, "needs a value"},
        {{"--list-ports", "--json"}, "takes no other argument"},
    };
    for (const auto& [args, text] : bad) {
        // Cleared so that the message of the case before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(cli::ParseOptions(args, error)) << ::testing::PrintToString(args);
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
}

}  // namespace
