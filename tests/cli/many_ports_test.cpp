// quillon-upgrade on many interfaces at once, against simulated interfaces: each
// port's run ends on its own (a vanishing or failing interface disturbs no other),
// each image is the one of its model's folder or the one named, the summary, the
// combined exit status, the log and the --json events.
//
// The work folder is made afresh for each test inside a sandbox of the test support,
// which holds the hive and a port list of its own: no machine ports, and the port map
// the sandbox's file "ports".
#include "cli/exit_status.h"
#include "cli/sha256.h"
#include "cli/upgrade_command.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using cli_test::Result;

std::vector<std::string> LinesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

class ManyPortsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    ManyPortsTest() { sandbox_.isolatePorts(); }  // no machine ports

    void SetUp() override {
        fs::create_directories(work_ / "Image" / "Forte");
        fs::create_directories(work_ / "Image" / "Tenor");
        cli_test::CopySampleFiles(work_);
        forteImage_ = sim::patternImage(0x4000, 1500, 3);
        WriteImage(work_ / "Image" / "Forte" / "QVF-a.mbl", forteImage_);
        WriteImage(work_ / "Image" / "Tenor" / "QVT-a.mbl", sim::patternImage(0x4000, 1200, 7));
    }

    void TearDown() override { fs::remove_all(work_); }

    static void WriteImage(const fs::path& p, const std::vector<sim::ImageBlock>& image) {
        std::ofstream(p, std::ios::binary) << sim::buildTiTxt(image);
    }

    std::shared_ptr<sim::QuillonSim> Attach(const std::string& name, sim::Config config = {},
                                            std::function<void(sim::QuillonSim&)> arrange = {}) {
        config.recordTranscript = false;
        auto device = std::make_shared<sim::QuillonSim>(config);
        if (arrange) arrange(*device);
        sims_.push_back(std::make_unique<sim::ScopedSim>(name, device));
        return device;
    }

    Result Run(std::vector<std::string> args) {
        args.insert(args.end(), {"--work-dir", work_.string()});
        return cli_test::RunCommand(args);
    }

    std::string Log() {
        std::ifstream in(work_ / "runs.jsonl");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::vector<std::unique_ptr<sim::ScopedSim>> sims_;
    test_support::Sandbox sandbox_{"many"};
    const fs::path work_ = sandbox_.root() / "work";
    std::vector<sim::ImageBlock> forteImage_;
};

TEST_F(ManyPortsTest, EachInterfaceEndsOnItsOwnAndTheSummaryAndLogSayHow) {
    auto forte = Attach("m-forte");
    sim::Config tenorConfig;
    tenorConfig.model = "Quillon Tenor";
    tenorConfig.serial = "QVT0004711";
    auto tenor = Attach("m-tenor", tenorConfig);
    // Unplugged in the middle of programming, and a loader that refuses the password.
    auto gone = Attach("m-gone", {}, [](sim::QuillonSim& d) {
        sim::Faults f;
        f.vanishAfterBytes = 2500;
        d.setFaults(f);
    });
    auto refusing = Attach("m-refusing", {}, [](sim::QuillonSim& d) {
        sim::Faults f;
        f.refusePassword = true;
        d.setFaults(f);
    });

    const Result r = Run({"--port", "sim:m-forte,sim:m-tenor,sim:m-gone,sim:m-refusing", "--log",
                          (work_ / "runs.jsonl").string()});
    EXPECT_EQ(r.status, cli::kExitSomeFailed) << r.out << r.err;

    // The two good ones are upgraded with their own model's image and serial number.
    EXPECT_EQ(forte->storedSerial(), "QVF0012345");
    EXPECT_EQ(forte->readMemory(0x4000, forteImage_[0].bytes.size()), forteImage_[0].bytes);
    EXPECT_EQ(tenor->storedSerial(), "QVT0004711");
    EXPECT_TRUE(Has(r.out, "sim:m-forte: Serial number QVF0012345 written back to sim:m-forte and read back"));
    EXPECT_TRUE(Has(r.out, "sim:m-tenor: Serial number QVT0004711 written back"));
    EXPECT_TRUE(Has(r.out, "sim:m-forte: Verifying the flash against the image...\n")) << r.out;
    // Every line of the run is prefixed by its port.
    for (const auto& line : LinesOf(r.out)) {
        if (line.empty()) break;  // the summary follows the blank line
        if (line.rfind("Work folder: ", 0) == 0) continue;  // the run's first line
        EXPECT_EQ(line.rfind("sim:m-", 0), 0u) << line;
    }
    // The failed ones say their state, with the restore command for their own port.
    EXPECT_TRUE(Has(r.err, "sim:m-refusing: quillon-upgrade: the loader refused the password")) << r.err;
    EXPECT_TRUE(Has(r.err, "sim:m-refusing:   quillon-upgrade --recovery --serial QVF0012345 --port "
                           "sim:m-refusing --image " + (work_ / "Image/Forte/QVF-a.mbl").string()))
        << r.err;
    EXPECT_TRUE(Has(r.err, "sim:m-gone: ")) << r.err;

    // The summary: one row per port, in the order given.
    const auto lines = LinesOf(r.out);
    const auto head = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("port ", 0) == 0; });
    ASSERT_NE(head, lines.end()) << r.out;
    ASSERT_GE(lines.end() - head, 6);
    EXPECT_TRUE(Has(head[1], "sim:m-forte") && Has(head[1], "QVF0012345") && Has(head[1], "succeeded (0)")) << head[1];
    EXPECT_TRUE(Has(head[2], "sim:m-tenor") && Has(head[2], "Quillon Tenor") && Has(head[2], "succeeded (0)")) << head[2];
    EXPECT_TRUE(Has(head[3], "sim:m-gone") && !Has(head[3], "succeeded")) << head[3];
    EXPECT_TRUE(Has(head[4], "sim:m-refusing") && Has(head[4], "password-refused (10)")) << head[4];
    EXPECT_TRUE(Has(head[5], "2 of 4 interfaces upgraded; exit status 16")) << head[5];

    // The log: one whole line per interface with what happened to it.
    const auto log = LinesOf(Log());
    ASSERT_EQ(log.size(), 4u) << Log();
    std::map<std::string, std::string> byPort;
    for (const auto& l : log) {
        EXPECT_EQ(l.front(), '{');
        EXPECT_EQ(l.back(), '}');
        byPort[l.substr(l.find("\"port\":\"") + 8, l.find("\",\"device\"") - l.find("\"port\":\"") - 8)] = l;
    }
    const std::string& ok = byPort["sim:m-forte"];
    for (const char* piece : {"\"serial_before\":\"QVF0012345\"", "\"serial_after\":\"QVF0012345\"",
                              "\"result\":\"succeeded\"", "\"exit_status\":0", "\"erased\":true",
                              "\"verification\":\"passed\"", "QVF-a.mbl\""}) {
        EXPECT_TRUE(Has(ok, piece)) << piece << "\n" << ok;
    }
    const std::string& refused = byPort["sim:m-refusing"];
    EXPECT_TRUE(Has(refused, "\"serial_after\":null") && Has(refused, "\"exit_status\":10") &&
                Has(refused, "\"erased\":true") && Has(refused, "\"verification\":\"not-reached\""))
        << refused;
    EXPECT_TRUE(Has(byPort["sim:m-tenor"], "QVT-a.mbl\"")) << byPort["sim:m-tenor"];
}

TEST_F(ManyPortsTest, AnImageThatIsNotTheOneOfTheModelIsRefusedBeforeAnythingIsErased) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> extra;
        const char* reason;
    };
    const fs::path forteFolder = work_ / "Image" / "Forte";
    const Case cases[] = {
        {"no image of the model", [&] { fs::remove(forteFolder / "QVF-a.mbl"); }, {},
         "no image for the Quillon Forte (QVF*.mbl in "},
        {"two images of the model", [&] { WriteImage(forteFolder / "qvf-b.MBL", forteImage_); }, {},
         "2 images for the Quillon Forte (QVF*.mbl in " },
        {"an image named for another model", [] {},
         {"--image", (work_ / "Image" / "Tenor" / "QVT-a.mbl").string()},
         "the image QVT-a.mbl is not for the Quillon Forte (its images are named QVF*.mbl)"},
    };
    for (const Case& c : cases) {
        TearDown();  // a fresh work folder for each case
        SetUp();
        c.arrange();
        sim::Config tenorConfig;
        tenorConfig.model = "Quillon Tenor";
        tenorConfig.serial = "QVT0004711";
        auto a = Attach("i-forte");
        auto b = Attach("i-tenor", tenorConfig);
        std::vector<std::string> args = {"--port", "sim:i-forte,sim:i-tenor"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = Run(args);
        EXPECT_TRUE(Has(r.err, std::string("sim:i-forte: quillon-upgrade: ") + c.reason)) << c.name << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "sim:i-forte: Nothing was erased")) << c.name;
        EXPECT_EQ(a->massEraseCount(), 0u) << c.name;
        // The Tenor's own image, named or found, is programmed all the same.
        EXPECT_EQ(b->storedSerial(), "QVT0004711") << c.name;
        EXPECT_TRUE(Has(r.out, "sim:i-tenor: Serial number QVT0004711 written back")) << c.name << r.out << r.err;
        EXPECT_EQ(r.status, cli::kExitSomeFailed) << c.name;
        sims_.clear();
    }
}

TEST_F(ManyPortsTest, PortAllTakesThePortListAndRefusesOneDeviceNamedTwice) {
    auto a = Attach("all-a");
    auto b = Attach("all-b");
    sandbox_.mapPort("COM21 = sim:all-a");
    sandbox_.mapPort("COM22 = sim:all-b");
    const Result all = Run({"--port", "all", "--no-verify"});
#ifndef _WIN32
    EXPECT_EQ(all.status, cli::kExitSuccess) << all.out << all.err;
#endif  // the machine's own COM ports (Wine's COM1) are listed too and answer nothing
    EXPECT_TRUE(Has(all.out, "COM21: Serial number QVF0012345 written back"));
    EXPECT_TRUE(Has(all.out, "COM22: Serial number QVF0012345 written back"));
    EXPECT_TRUE(Has(all.out, "\nCOM21: opening the interface")) << all.out;
    EXPECT_FALSE(Has(all.out, "COM21: COM21:")) << all.out;
    EXPECT_EQ(a->massEraseCount() > 0 && b->massEraseCount() > 0, true);

    const unsigned erasesBefore = a->massEraseCount();
    const Result twice = Run({"--port", "COM21,sim:all-a"});
    EXPECT_EQ(twice.status, cli::kExitUsage);
    EXPECT_TRUE(Has(twice.err, "COM21 and sim:all-a are both sim:all-a")) << twice.err;
    EXPECT_EQ(a->massEraseCount(), erasesBefore);

#ifndef _WIN32  // a test cannot empty the machine's device map
    sandbox_.write("ports", "");
    const Result none = Run({"--port", "all"});
    EXPECT_EQ(none.status, cli::kExitPortUnavailable);
    EXPECT_TRUE(Has(none.err, "there are no serial ports")) << none.err;
#endif
}

TEST_F(ManyPortsTest, JsonGivesOneObjectPerEventAndTheSummaryLast) {
    Attach("j-forte");
    const Result r = Run({"--port", "sim:j-forte,sim:j-missing", "--json"});
    EXPECT_EQ(r.status, cli::kExitSomeFailed);
    const auto lines = LinesOf(r.out);
    ASSERT_GE(lines.size(), 5u) << r.out;
    for (const auto& l : lines) {
        EXPECT_EQ(l.rfind("{\"event\":\"", 0), 0u) << l;
        EXPECT_EQ(l.back(), '}') << l;
    }
    EXPECT_EQ(lines.back(), "{\"event\":\"summary\",\"ports\":2,\"succeeded\":1,\"exit_status\":16}");
    EXPECT_TRUE(Has(r.out, "{\"event\":\"model\",\"port\":\"sim:j-forte\",\"model\":\"Quillon Forte\"}"));
    // Every tenth of each pass, in bytes of the image, the passes reaching 100 %.
    for (const char* pass : {"programming", "verifying"}) {
        for (const char* percent : {"50", "100"}) {
            EXPECT_TRUE(Has(r.out, "{\"event\":\"progress\",\"port\":\"sim:j-forte\",\"percent\":" +
                                       std::string(percent) + ",\"pass\":\"" + pass + "\",\"bytes\":"))
                << pass << " " << percent << "\n" << r.out;
        }
    }
    EXPECT_TRUE(Has(r.out, "{\"event\":\"progress\",\"port\":\"sim:j-forte\",\"percent\":100,\"pass\":\"erasing\"}"));
    EXPECT_TRUE(Has(r.out, "{\"event\":\"end\",\"time\":\""));
    EXPECT_TRUE(Has(r.out, "\"port\":\"sim:j-missing\"") && Has(r.out, "\"result\":\"port-unavailable\""));
    // Nothing for a human on standard output, nothing on standard error.
    EXPECT_FALSE(Has(r.out, "port  model"));
    EXPECT_EQ(r.err, "");
}

TEST_F(ManyPortsTest, ASingleRunAndARunRefusedEarlyAreLoggedToo) {
    Attach("l-one");
    const std::string image = (work_ / "Image" / "Forte" / "QVF-a.mbl").string();
    const std::string log = (work_ / "runs.jsonl").string();
    const Result ok = Run({"--port", "sim:l-one", "--image", image, "--log", log});
    EXPECT_EQ(ok.status, cli::kExitSuccess) << ok.err;
    const Result missing = Run({"--port", "sim:l-none", "--image", image, "--log", log});
    EXPECT_EQ(missing.status, cli::kExitPortUnavailable);
    const auto lines = LinesOf(Log());
    ASSERT_EQ(lines.size(), 2u) << Log();
    // The digest of the image file as the sandbox wrote it.
    std::ifstream in(image, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(Has(lines[0], "\"image_sha256\":\"" + cli::Sha256Hex(bytes) + "\"")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "\"serial_after\":\"QVF0012345\",")) << lines[0];
    EXPECT_TRUE(Has(lines[1], "\"port\":\"sim:l-none\"") && Has(lines[1], "\"result\":\"port-unavailable\"") &&
                Has(lines[1], "\"erased\":false"))
        << lines[1];
    // A log that cannot be opened stops the command before anything is sent.
    const Result noLog = Run({"--port", "sim:l-one", "--image", image, "--log", work_.string()});
    EXPECT_EQ(noLog.status, cli::kExitUsage);
    EXPECT_TRUE(Has(noLog.err, "nothing was sent")) << noLog.err;
#ifndef _WIN32
    // Nor is a FIFO with no reader a log: refused at once, never waited on.
    const fs::path fifo = work_ / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Result fifoLog = Run({"--port", "sim:l-one", "--image", image, "--log", fifo.string()});
    EXPECT_EQ(fifoLog.status, cli::kExitUsage);
    EXPECT_TRUE(Has(fifoLog.err, "named pipe")) << fifoLog.err;
#endif
}

TEST_F(ManyPortsTest, OnATerminalEachPortHasOneLiveLine) {
    Attach("t-a");
    Attach("t-b", {}, [](sim::QuillonSim& d) {
        sim::Faults f;
        f.refusePassword = true;
        d.setFaults(f);
    });
    std::ostringstream out, err;
    const int status = cli::RunUpgradeCommand(
        {"--port", "sim:t-a,sim:t-b", "--no-verify", "--work-dir", work_.string()}, out, err, true);
    EXPECT_EQ(status, cli::kExitSomeFailed);
    const std::string text = out.str();
    // The two lines are drawn again in place: up two lines, each line cleared.
    EXPECT_TRUE(Has(text, "\033[2A\r\033[K")) << text;
    // The last drawing: each port's line with its model, serial number and ending.
    const std::string last = text.substr(text.rfind("\033[2A"));
    const auto lines = LinesOf(last);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(Has(lines[0], "sim:t-a") && Has(lines[0], "Quillon Forte") && Has(lines[0], "QVF0012345") &&
                Has(lines[0], "succeeded") && Has(lines[0], "] 100%"))
        << lines[0];
    EXPECT_TRUE(Has(lines[1], "sim:t-b") && Has(lines[1], "password-ref")) << lines[1];
    // A line that wrapped would take two rows and the redraw would miss it: none
    // reaches the 80 columns of a terminal whose width is not known.
    for (const auto& l : LinesOf(text)) {
        if (l.rfind("\r\033[K", 0) == 0 || l.rfind("\033[2A", 0) == 0) {
            EXPECT_LT(l.size() - l.rfind("\033[K") - 3, 80u) << l;
        }
    }
    // The endings come after the live lines, then the summary; nothing on standard error.
    const auto endings = text.find("sim:t-b: quillon-upgrade: the loader refused the password");
    ASSERT_NE(endings, std::string::npos) << text;
    EXPECT_LT(endings, text.find("port  "));
    EXPECT_EQ(err.str(), "");
}

}  // namespace
