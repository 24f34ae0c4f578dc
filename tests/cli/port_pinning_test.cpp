// A run follows the interface it identified, not its port's name: the name is
// resolved once, every open of the run uses that target, the target is confirmed
// before the write-back, and it stays reserved against a second run for the whole
// run, the write-back gap included.
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::shared_ptr<sim::QuillonSim> Forte(const std::string& serial) {
    sim::Config config;
    config.serial = serial;
    return std::make_shared<sim::QuillonSim>(config);
}

class PortPinningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        cli_test::CopySampleFiles(work_);
        std::ofstream(work_ / "QVF-test.mbl", std::ios::binary)
            << sim::buildTiTxt(sim::patternImage(0x4000, 1500, 3));
        sandbox_.isolatePorts();
        sandbox_.mapPort("COM7 = sim:pina");
    }

    std::vector<std::string> Args(const std::string& port = "COM7", bool recovery = false) const {
        std::vector<std::string> a = {"--port", port, "--image", (work_ / "QVF-test.mbl").string(),
                                      "--work-dir", work_.string(), "--no-verify"};
        if (recovery) {
            a.push_back("--recovery");
            a.push_back("--serial");
            a.push_back("QVF0077777");
        }
        return a;
    }

    cli_test::Result RunHooked(const std::vector<std::string>& args,
                               std::function<void(const std::string&)> atLine) {
        return cli_test::RunHooked(args, std::move(atLine));
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    test_support::Sandbox sandbox_{"pin"};
    const fs::path work_ = sandbox_.root();
    sim::ScopedSim a_{"pina", Forte("QVF0012345")};
    sim::ScopedSim b_{"pinb", Forte("QVF0099999")};
};

// COM7 names A when the run starts and B once A is programmed (an adapter plugged in
// moves the numbers).  The run keeps to A: B is never opened.  When A is still
// there the run finishes on it; when A is gone or another interface answers under
// its name, the run ends with A's erased state and nothing is written anywhere.  The
// log names A's device.
TEST_F(PortPinningTest, ANameMovedDuringTheRunNeverReachesTheOtherInterface) {
    struct Case {
        const char* name;
        std::function<void(sim::ScopedSim&)> alsoAtFinish;
        bool finishes;
    };
    const Case cases[] = {
        {"A stays", [](sim::ScopedSim&) {}, true},
        {"A unplugged", [](sim::ScopedSim& a) { a->vanish(); }, false},
        {"A replaced", [](sim::ScopedSim&) { sim::attachSim("pina", Forte("QVF0055555")); }, false},
    };
    for (const Case& c : cases) {
        sim::ScopedSim a("pina", Forte("QVF0012345"));
        sim::ScopedSim b("pinb", Forte("QVF0099999"));
        sandbox_.mapPort("COM7 = sim:pina");
        std::vector<std::string> args = Args();
        const fs::path log = work_ / (std::string(c.name) + ".jsonl");
        args.push_back("--log");
        args.push_back(log.string());
        const cli_test::Result r = RunHooked(args, [&](const std::string& line) {
            if (line != "Programming finished.") return;
            sandbox_.mapPort("COM7 = sim:pinb");
            c.alsoAtFinish(a);
        });
        EXPECT_TRUE(b->hostBytes().empty()) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(b->storedSerial(), "QVF0099999") << c.name;
        EXPECT_EQ(b->massEraseCount(), 0u) << c.name;
        // The log names the device the run opened, not what the name meant at the end.
        std::ifstream in(log);
        const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(logged.find("\"device\":\"sim:pina\""), std::string::npos) << c.name << "\n" << logged;
        EXPECT_EQ(logged.find("pinb"), std::string::npos) << c.name << "\n" << logged;
        if (c.finishes) {
            EXPECT_EQ(r.status, cli::kExitSuccess) << c.name << "\n" << r.out << r.err;
            EXPECT_EQ(a->storedSerial(), "QVF0012345") << c.name;
            continue;
        }
        EXPECT_NE(r.status, cli::kExitSuccess) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("written back"), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(a->storedSerial(), std::nullopt) << c.name;
        EXPECT_NE(r.err.find("no longer reaches the interface"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("The interface is erased"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("--recovery --serial QVF0012345"), std::string::npos) << c.name << "\n" << r.err;
        sandbox_.mapPort("COM7 = sim:pina");
    }
}

// Many interfaces at once: COM7 and COM8 trade places as soon as one of them is
// programmed.  Each run still writes its serial number back to its own interface.
TEST_F(PortPinningTest, ManyPortsKeepEachRunOnItsOwnInterface) {
    sandbox_.mapPort("COM8 = sim:pinb");
    bool swapped = false;
    std::vector<std::string> args = {"--port", "COM7,COM8", "--image", (work_ / "QVF-test.mbl").string(),
                                     "--work-dir", work_.string(), "--no-verify"};
    const cli_test::Result r = RunHooked(args, [&](const std::string& line) {
        if (swapped || line.find("Programming finished.") == std::string::npos) return;
        swapped = true;
        sandbox_.mapPort("COM7 = sim:pinb");
        sandbox_.mapPort("COM8 = sim:pina");
    });
    ASSERT_TRUE(swapped) << r.out;
    EXPECT_EQ(r.status, cli::kExitSuccess) << r.out << r.err;
    EXPECT_EQ(a_->storedSerial(), "QVF0012345");
    EXPECT_EQ(b_->storedSerial(), "QVF0099999");
}

// A second run on the same interface, started while the first has closed the port
// between the loader and the serial write-back, is refused before it sends anything;
// the first run finishes undisturbed.
TEST_F(PortPinningTest, ASecondRunInTheWriteBackGapIsRefused) {
    cli_test::Result second{};
    unsigned erases = 0;
    const cli_test::Result first = RunHooked(Args(), [&](const std::string& line) {
        if (line != "Programming finished.") return;
        const std::size_t sentBefore = a_->hostBytes().size();
        erases = a_->massEraseCount();
        // Recovery erases at once: the most harmful second run there is.
        second = cli_test::RunCommand(Args("sim:pina", true));
        EXPECT_EQ(a_->hostBytes().size(), sentBefore);
    });
    EXPECT_EQ(second.status, cli::kExitPortUnavailable) << second.out << second.err;
    EXPECT_NE(second.err.find("port sim:pina is in use by another quillon-upgrade run (pid "), std::string::npos)
        << second.err;
    EXPECT_EQ(first.status, cli::kExitSuccess) << first.err;
    EXPECT_EQ(a_->massEraseCount(), erases);
    EXPECT_EQ(a_->storedSerial(), "QVF0012345");
    // Once the first run has ended, the interface is free again.
    EXPECT_EQ(cli_test::RunCommand(Args()).status, cli::kExitSuccess);
}

#ifndef _WIN32
// A terminal program that opened the port without a lock would swallow the
// interface's answers: the port is not taken for a dead interface, the program is
// named, and nothing is sent, neither to identify nor (recovery) to erase.
TEST_F(PortPinningTest, AProgramHoldingThePortIsNamedAndNothingIsSent) {
    cli_test::TerminalHeldOpen held;
    ASSERT_TRUE(held.Start());
    const test_support::ChildProcess& holder = held.holder;
    const std::string slave = held.pty.slavePath();
    std::ifstream comm("/proc/" + std::to_string(holder.pid()) + "/comm");
    std::string program;
    std::getline(comm, program);
    sandbox_.mapPort("COM3 = " + slave);

    for (const bool recovery : {false, true}) {
        const cli_test::Result r = cli_test::RunCommand(Args("COM3", recovery));
        EXPECT_EQ(r.status, cli::kExitPortUnavailable) << recovery << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("port COM3 (" + slave + ") is open in another program: " + program + " (pid " +
                             std::to_string(holder.pid()) + ")"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("does not answer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("--recovery"), std::string::npos) << r.err;
        EXPECT_TRUE(held.pty.receive(1, std::chrono::milliseconds(100)).empty());
    }
}
#endif

}  // namespace
