// What a run prints at each level: normally its status lines, progress and ending;
// with -q only the problems and its final line; with -v also each exchange with the
// interface on the error stream (the loader's frames in hex, the firmware's command
// lines as text), prefixed with the port when several run.  JSON events stay the same
// with -q.
#include "cli/exit_status.h"
#include "cli/port_trace.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using cli_test::Result;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

bool HasLine(const std::string& text, const std::regex& line) {
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        if (std::regex_match(l, line)) return true;
    }
    return false;
}

// A traced exchange: "+12.345 ms > 80", optionally after "PORT: ".
std::regex Traced(const std::string& prefix, const std::string& direction, const std::string& what) {
    return std::regex(prefix + "\\+[0-9]+\\.[0-9]{3} ms " + direction + " " + what);
}

class OutputLevelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    OutputLevelsTest() { sandbox_.isolatePorts(); }

    void SetUp() override {
        fs::create_directories(work_);
        cli_test::CopySampleFiles(work_);
        std::ofstream(image_, std::ios::binary) << sim::buildTiTxt(sim::patternImage(0x4000, 1500, 3));
    }

    sim::ScopedSim& Attach(const std::string& name, bool stuckFlash) {
        sim::Config config;
        config.recordTranscript = false;
        config.model = "Quillon Forte";
        config.serial = "QVF0012345";
        sims_.push_back(std::make_unique<sim::ScopedSim>(name, std::make_shared<sim::QuillonSim>(config)));
        if (stuckFlash) {
            sim::Faults f;
            f.stuckFlashAddress = 0x4010;  // the verify pass finds it, after the erase
            sims_.back()->device().setFaults(f);
        }
        return *sims_.back();
    }

    Result Run(const std::string& ports, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--port", ports, "--image", image_.string(), "--work-dir", work_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return cli_test::RunCommand(args);
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::vector<std::unique_ptr<sim::ScopedSim>> sims_;
    test_support::Sandbox sandbox_{"levels"};
    const fs::path work_ = sandbox_.root() / "work";
    const fs::path image_ = sandbox_.root() / "QVF-levels.mbl";
};

TEST_F(OutputLevelsTest, EachLevelShowsItsLinesOnSuccessAndFailure) {
    enum class Level { Normal, Quiet, Verbose };
    struct Case {
        const char* name;
        Level level;
        bool fails;
    };
    const Case cases[] = {
        {"normal, success", Level::Normal, false},   {"normal, failure", Level::Normal, true},
        {"quiet, success", Level::Quiet, false},     {"quiet, failure", Level::Quiet, true},
        {"verbose, success", Level::Verbose, false}, {"verbose, failure", Level::Verbose, true},
    };
    const std::string finalLine = "Serial number QVF0012345 written back to sim:one and read back\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims_.clear();
        Attach("one", c.fails);
        std::vector<std::string> extra;
        if (c.level == Level::Quiet) extra = {"-q"};
        if (c.level == Level::Verbose) extra = {"-v"};
        const Result r = Run("sim:one", extra);

        // The ending is there at every level: the final line, or the failure with the
        // advice that restores the erased interface.
        if (c.fails) {
            EXPECT_EQ(r.status, cli::kExitVerify) << r.out << r.err;
            EXPECT_TRUE(Has(r.err, "quillon-upgrade: verification failed")) << r.err;
            EXPECT_TRUE(Has(r.err, "restore it with:\n  quillon-upgrade --recovery --serial QVF0012345")) << r.err;
            EXPECT_FALSE(Has(r.out, "written back")) << r.out;
        } else {
            EXPECT_EQ(r.status, cli::kExitSuccess) << r.out << r.err;
            EXPECT_TRUE(Has(r.out, finalLine)) << r.out;
        }

        // Quiet: nothing but that; otherwise the status lines and the progress.
        if (c.level == Level::Quiet) {
            EXPECT_EQ(r.out, c.fails ? "" : finalLine);
        } else {
            EXPECT_TRUE(Has(r.out, "Work folder: ")) << r.out;
            EXPECT_TRUE(Has(r.out, "Interface: Quillon Forte\n")) << r.out;
            EXPECT_TRUE(Has(r.out, "Image SHA-256: ")) << r.out;
            EXPECT_TRUE(Has(r.out, "progress 100% programming")) << r.out;
        }

        // Verbose: the loader's sync and its answer, a request frame, the firmware's
        // command lines and their answers; at no other level.
        const bool traced = c.level == Level::Verbose;
        EXPECT_EQ(HasLine(r.err, Traced("", ">", "80")), traced) << r.err;
        EXPECT_EQ(HasLine(r.err, Traced("", "<", "90")), traced) << r.err;
        EXPECT_EQ(HasLine(r.err, Traced("", ">", "80 [0-9a-f]{2} [0-9a-f]{2} .*")), traced) << r.err;
        EXPECT_EQ(HasLine(r.err, Traced("", ">", "S\\{10,3\\}")), traced) << r.err;
        EXPECT_EQ(HasLine(r.err, Traced("", "<", "<Quillon Forte>")), traced) << r.err;
        EXPECT_EQ(Has(r.err, " ms "), traced) << r.err;
        // Long frames are cut, and say how long they were.
        EXPECT_EQ(HasLine(r.err, Traced("", ">", ".* \\.\\.\\. \\([0-9]+ bytes\\)")), traced) << r.err;
    }
}

TEST_F(OutputLevelsTest, SeveralPortsPrefixTheirExchangesAndQuietKeepsTheirFinalLines) {
    Attach("one", false);
    Attach("two", true);
    const Result verbose = Run("sim:one,sim:two", {"-v"});
    EXPECT_EQ(verbose.status, cli::kExitSomeFailed) << verbose.out << verbose.err;
    for (const std::string port : {"sim:one", "sim:two"}) {
        EXPECT_TRUE(HasLine(verbose.err, Traced(port + ": ", ">", "80"))) << verbose.err;
        EXPECT_TRUE(HasLine(verbose.err, Traced(port + ": ", "<", "90"))) << verbose.err;
        EXPECT_TRUE(HasLine(verbose.err, Traced(port + ": ", ">", "S\\{10,3\\}"))) << verbose.err;
    }
    EXPECT_FALSE(HasLine(verbose.err, Traced("", ">", ".*"))) << "an exchange without its port";

    sims_.clear();
    Attach("one", false);
    Attach("two", true);
    const Result quiet = Run("sim:one,sim:two", {"-q"});
    EXPECT_EQ(quiet.status, cli::kExitSomeFailed);
    EXPECT_EQ(quiet.out, "sim:one: Serial number QVF0012345 written back to sim:one and read back\n"
                         "1 of 2 interfaces upgraded; exit status 16\n");
    EXPECT_TRUE(Has(quiet.err, "sim:two: quillon-upgrade: verification failed")) << quiet.err;
    EXPECT_TRUE(Has(quiet.err, "sim:two:   quillon-upgrade --recovery --serial QVF0012345")) << quiet.err;
}

// Events are for programs: -q changes none of them.
TEST_F(OutputLevelsTest, QuietChangesNoJsonEvent) {
    const auto events = [&](const std::vector<std::string>& extra) {
        sims_.clear();
        Attach("one", false);
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run("sim:one", args);
        EXPECT_EQ(r.status, cli::kExitSuccess) << r.err;
        // Each event's kind, in order (the times in them differ from run to run).
        std::string kinds;
        std::istringstream lines(r.out);
        const std::regex kind("\\{\"event\":\"([a-z]+)\".*");
        for (std::string l; std::getline(lines, l);) {
            std::smatch m;
            if (std::regex_match(l, m, kind)) kinds += m[1].str() + " ";
        }
        return kinds;
    };
    const std::string normal = events({});
    EXPECT_TRUE(Has(normal, "progress")) << normal;
    EXPECT_EQ(events({"-q"}), normal);
}

TEST(TraceText, FramesAndLinesAreCutWithTheirLength) {
    const std::vector<unsigned char> frame(40, 0xAB);
    const std::string hex = cli::TraceHex(frame.data(), frame.size());
    EXPECT_EQ(hex.rfind("ab ab ", 0), 0u);
    EXPECT_TRUE(Has(hex, " ... (40 bytes)")) << hex;
    EXPECT_EQ(std::count(hex.begin(), hex.end(), 'a'), static_cast<long>(cli::kTraceFrameBytes));
    const unsigned char sync[] = {0x80};
    EXPECT_EQ(cli::TraceHex(sync, 1), "80");
    EXPECT_EQ(cli::TraceText("S{10,3}\r\n"), "S{10,3}");
    EXPECT_EQ(cli::TraceText(std::string("a\x01z", 3)), "a\\x01z");
    const std::string long_(300, 'x');
    EXPECT_EQ(cli::TraceText(long_), std::string(cli::kTraceLineChars, 'x') + "... (300 bytes)");
}

}  // namespace
