// Signals sent to a quillon-upgrade run of two interfaces (a forked child of this
// test): before any erase they end the program at once with both interfaces intact;
// in the erase window every run stops at its next block boundary and each says its
// interface's state and the command that restores it.  And the worker's side of it:
// a run asked to stop before its erase ends with nothing erased.
#include "cli/exit_status.h"
#include "cli/port_view.h"
#include "cli/run_output.h"
#include "cli/upgrade_command.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"
#include "upgrade/image_selection.h"
#include "upgrade/upgrade_worker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kWaitLimitMs = 60'000;  // a hung child fails the test instead of hanging it

class ManyPortsSignalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        cli_test::CopySampleFiles(work_);
        // Paced at 9600 bit/s, programming takes seconds: a signal sent once both
        // show progress lands inside both windows.
        std::ofstream(work_ / "QVF-big.mbl", std::ios::binary)
            << sim::buildTiTxt(sim::patternImage(0x4000, 4000, 5));
    }

    // Starts the run of sim:s-a (QVF0012301) and sim:s-b (QVF0012302) in a child,
    // which adds each interface's end state to its standard error.  `paced` for each
    // interface in turn; `faults` of the first.
    void Start(std::vector<bool> paced, double clockFactor, const sim::Faults& faults = {},
               const std::vector<std::string>& moreArgs = {}) {
        std::vector<std::shared_ptr<sim::QuillonSim>> devices;
        for (const char* serial : {"QVF0012301", "QVF0012302"}) {
            sim::Config config;
            config.paced = paced[devices.size()];
            config.recordTranscript = false;
            config.serial = serial;
            devices.push_back(std::make_shared<sim::QuillonSim>(config));
        }
        devices[0]->setFaults(faults);
        scoped_.push_back(std::make_unique<sim::ScopedSim>("s-a", devices[0]));
        scoped_.push_back(std::make_unique<sim::ScopedSim>("s-b", devices[1]));
        std::vector<std::string> args = {"--port", "sim:s-a,sim:s-b", "--image",
                                         (work_ / "QVF-big.mbl").string(), "--work-dir", work_.string()};
        args.insert(args.end(), moreArgs.begin(), moreArgs.end());
        ASSERT_TRUE(child_.start([&] {
            platform::ScaledClock clock(clockFactor, 2000);
            platform::ScopedClock useClock(clock);
            const int status = cli::RunUpgradeCommand(args, std::cout, std::cerr, false);
            for (std::size_t i = 0; i < devices.size(); ++i) {
                std::cerr << "[end " << i << "] serial=" << devices[i]->storedSerial().value_or("none")
                          << " firmware=" << (devices[i]->hasFirmware() ? "yes" : "no")
                          << " erases=" << devices[i]->massEraseCount() << std::endl;
            }
            return status;
        }));
        pid_ = child_.pid();
    }

    // Reads the child's standard output until it holds `text`.
    bool WaitForOutput(const std::string& text) {
        const bool seen = child_.waitForOutput(text, std::chrono::milliseconds(kWaitLimitMs));
        out_ = child_.output();
        return seen;
    }

    // Waits for the child's end: its standard error in `err_`, and the rest of its
    // standard output (the summary) in `out_`.
    int Finish() {
        child_.readErrorToEnd(std::chrono::milliseconds(kWaitLimitMs));
        err_ = child_.errorText();
        child_.readOutputToEnd(std::chrono::milliseconds(kWaitLimitMs));
        out_ = child_.output();
        const int status = child_.wait().value_or(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool ErrHas(const std::string& piece) const { return err_.find(piece) != std::string::npos; }

    test_support::Sandbox sandbox_{"many-signal"};
    const fs::path work_ = sandbox_.root();
    std::vector<std::unique_ptr<sim::ScopedSim>> scoped_;
    test_support::ChildProcess child_{test_support::ChildProcess::Stream::Piped,
                                      test_support::ChildProcess::Stream::Piped};
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
};

TEST_F(ManyPortsSignalTest, SignalInTheWindowStopsEveryRunWithItsOwnStateAndRestoreCommand) {
    Start({true, true}, 0.05);
    ASSERT_TRUE(WaitForOutput("sim:s-a: progress 10%")) << out_;
    ASSERT_TRUE(WaitForOutput("sim:s-b: progress 10%")) << out_;
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    EXPECT_TRUE(ErrHas("stopping at the next safe point")) << err_;
    for (const std::string port : {"sim:s-a", "sim:s-b"}) {
        const std::string serial = port == "sim:s-a" ? "QVF0012301" : "QVF0012302";
        EXPECT_TRUE(ErrHas(port + ": quillon-upgrade: stopped by a signal at a block boundary")) << err_;
        EXPECT_TRUE(ErrHas(port + ":   quillon-upgrade --recovery --serial " + serial + " --port " + port)) << err_;
    }
    EXPECT_NE(out_.find("interrupted (15)"), std::string::npos) << out_;
    EXPECT_TRUE(ErrHas("[end 0] serial=none firmware=no")) << err_;
    EXPECT_TRUE(ErrHas("[end 1] serial=none firmware=no")) << err_;
}

TEST_F(ManyPortsSignalTest, SignalBeforeAnyEraseEndsAtOnceWithBothInterfacesIntact) {
    Start({false, false}, 0.25);
    ASSERT_TRUE(WaitForOutput("sim:s-a: Interface: Quillon Forte")) << out_;
    ASSERT_TRUE(WaitForOutput("sim:s-b: Interface: Quillon Forte")) << out_;
    ::kill(pid_, SIGINT);
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    EXPECT_TRUE(ErrHas("stopped by a signal before anything was erased")) << err_;
    EXPECT_TRUE(ErrHas("sim:s-a: the interface keeps its firmware")) << err_;
    EXPECT_TRUE(ErrHas("sim:s-b: the interface keeps its firmware")) << err_;
    EXPECT_FALSE(ErrHas("stopping at the next safe point")) << err_;
}

// A run that has ended erased (its second mass erase refused) while the other still
// programs: a second signal's words name it erased, with its own serial number and
// restore command, not as an interface that kept its firmware.
TEST_F(ManyPortsSignalTest, SecondSignalNamesAnInterfaceThatEndedErasedAsErased) {
    sim::Faults secondEraseRefused;
    secondEraseRefused.failMassErase = 2;
    const fs::path log = work_ / "runs.jsonl";
    Start({false, true}, 0.05, secondEraseRefused, {"--log", log.string()});
    // The log's record of sim:s-a is written when its run has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    std::string logged;
    while (logged.find("\"port\":\"sim:s-a\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(log);
        logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_NE(logged.find("\"erased\":true"), std::string::npos) << logged;
    ASSERT_TRUE(WaitForOutput("sim:s-b: progress 10%")) << out_;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGINT);
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    // The words of the second signal, after each run's own ending.
    const std::size_t at = err_.find("stopped at once by a second signal");
    ASSERT_NE(at, std::string::npos) << err_;
    const std::string aborted = err_.substr(at);
    for (const std::string port : {"sim:s-a", "sim:s-b"}) {
        const std::string serial = port == "sim:s-a" ? "QVF0012301" : "QVF0012302";
        EXPECT_NE(aborted.find(port + ": The interface is erased and does not start until it is programmed "
                                      "again. Its serial number is " + serial),
                  std::string::npos)
            << aborted;
        EXPECT_NE(aborted.find("quillon-upgrade --recovery --serial " + serial + " --port " + port),
                  std::string::npos)
            << aborted;
    }
    EXPECT_EQ(aborted.find("nothing was erased"), std::string::npos) << aborted;
}

// The worker's side: a run asked to stop before its window, or just as it enters it
// (another run's signal), erases nothing and leaves the firmware running.
TEST(StopBeforeErase, RunAskedToStopBeforeItsEraseErasesNothing) {
    sim::installSimBackend();
    platform::ScaledClock clock(0.05, 2000);
    platform::ScopedClock useClock(clock);
    const test_support::TempDir folder("stop");
    const fs::path& work = folder.path();
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work / "PATCH.TXT");
    std::ofstream(work / "QVF-a.mbl", std::ios::binary) << sim::buildTiTxt(sim::patternImage(0x4000, 600, 2));
    for (const bool atTheWindow : {false, true}) {
        sim::ScopedSim device("stop", std::make_shared<sim::QuillonSim>());
        std::ostringstream out, err;
        cli::RunOutput output(out, err, cli::OutputMode::Lines, {device.portName()});
        cli::PortView view(output, 0, device.portName(), (work / "QVF-a.mbl").string(), false);
        upgrade::WizardSession session(view, {});
        session.m_strWorkDir = work.string() + "/";
        session.m_strPatchPath = (work / "PATCH.TXT").string();
        ASSERT_EQ(upgrade::OnSelectFile(session), upgrade::SelectOutcome::Chosen) << err.str();
        if (atTheWindow) {
            session.m_enterEraseWindow = [&] { session.m_bStopRequested = 1; };
        } else {
            session.m_bStopRequested = 1;
        }
        upgrade::OnUpgrade(session);
        session.JoinWorker();
        EXPECT_EQ(session.m_lastOutcome, upgrade::RunOutcome::Interrupted) << atTheWindow;
        EXPECT_FALSE(session.m_bErased) << atTheWindow;
        EXPECT_EQ(device->massEraseCount(), 0u) << atTheWindow;
        EXPECT_TRUE(device->hasFirmware()) << atTheWindow;
        EXPECT_EQ(device->storedSerial(), "QVF0012345") << atTheWindow;
    }
}

}  // namespace
