// Signals sent to a real quillon-upgrade run (a forked child of this test): before
// the erase they end the run at once with nothing erased; from the erase to the end
// the first one stops the run at a block boundary with the interface's state and the
// command that restores it, a second one ends it at once with the same; a closed
// standard output never ends a run.
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

constexpr int kWaitLimitMs = 60'000;  // a hung child fails the test instead of hanging it

class SignalWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        cli_test::CopySampleFiles(work_);
        // Paced at the loader's 9600 bit/s: programming takes seconds, so a signal
        // sent once the progress shows lands well inside the window.
        std::ofstream(work_ / "QVF-big.mbl", std::ios::binary)
            << sim::buildTiTxt(sim::patternImage(0x4000, 4000, 5));
    }

    // Starts the run in a child.  After it ends the child adds a line with the
    // interface's end state to its standard error.
    void Start(bool paced, double clockFactor) {
        sim::Config config;
        config.paced = paced;
        config.recordTranscript = false;
        device_ = std::make_shared<sim::QuillonSim>(config);
        scoped_ = std::make_unique<sim::ScopedSim>("signal", device_);
        const std::vector<std::string> args = {"--port", scoped_->portName(), "--image",
                                               (work_ / "QVF-big.mbl").string(), "--work-dir",
                                               work_.string()};
        ASSERT_TRUE(child_.start([&] {
            platform::ScaledClock clock(clockFactor, 2000);
            platform::ScopedClock useClock(clock);
            const int status = cli::RunUpgradeCommand(args, std::cout, std::cerr, false);
            std::cerr << "[end] serial=" << device_->storedSerial().value_or("none")
                      << " firmware=" << (device_->hasFirmware() ? "yes" : "no") << std::endl;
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

    // Waits for the child's end; its standard error in `err_`.
    int Finish() {
        child_.readErrorToEnd(std::chrono::milliseconds(kWaitLimitMs));
        err_ = child_.errorText();
        const int status = child_.wait().value_or(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    test_support::Sandbox sandbox_{"signal"};
    const fs::path work_ = sandbox_.root();
    std::shared_ptr<sim::QuillonSim> device_;
    std::unique_ptr<sim::ScopedSim> scoped_;
    test_support::ChildProcess child_{test_support::ChildProcess::Stream::Piped,
                                      test_support::ChildProcess::Stream::Piped};
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
};

const char* const kRestoreCommand = "quillon-upgrade --recovery --serial QVF0012345 --port sim:signal";

// Ctrl-C and Ctrl-\ alike.
class SignalWhileProgramming : public SignalWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalWhileProgramming, StopsAtABlockAndSaysHowToRestore) {
    Start(true, 0.05);
    ASSERT_TRUE(WaitForOutput("progress 10%")) << out_;
    ::kill(pid_, GetParam());
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    EXPECT_NE(err_.find("stopping at the next safe point"), std::string::npos) << err_;
    EXPECT_NE(err_.find("stopped by a signal at a block boundary"), std::string::npos) << err_;
    EXPECT_NE(err_.find("The interface is erased"), std::string::npos) << err_;
    EXPECT_NE(err_.find(kRestoreCommand), std::string::npos) << err_;
    // The loader session was ended, not cut: the interface is erased, as said.
    EXPECT_NE(err_.find("[end] serial=none firmware=no"), std::string::npos) << err_;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileProgramming, ::testing::Values(SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGQUIT ? "Quit" : "Interrupt");
                         });

TEST_F(SignalWindowTest, SecondSignalEndsAtOnceWithTheSameAdvice) {
    Start(true, 0.05);
    ASSERT_TRUE(WaitForOutput("progress 10%")) << out_;
    // Two different signals: two of one kind could merge into one while pending.
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGINT);
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    EXPECT_NE(err_.find("stopped at once by a second signal"), std::string::npos) << err_;
    EXPECT_NE(err_.find(kRestoreCommand), std::string::npos) << err_;
}

TEST_F(SignalWindowTest, SignalBeforeTheEraseEndsWithNothingErased) {
    // Pauses at a quarter of their length: a second and more from the model line to
    // the first erase.
    Start(false, 0.25);
    ASSERT_TRUE(WaitForOutput("Interface: Quillon Forte")) << out_;
    ::kill(pid_, SIGHUP);
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    EXPECT_NE(err_.find("before anything was erased"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("stopping at the next safe point"), std::string::npos) << err_;
}

TEST_F(SignalWindowTest, ClosedStandardOutputDoesNotEndTheRun) {
    Start(false, 0.05);
    ASSERT_TRUE(WaitForOutput("Interface: Quillon Forte")) << out_;
    child_.closeOutput();  // as `| head` does
    EXPECT_EQ(Finish(), cli::kExitSuccess) << err_;
    EXPECT_NE(err_.find("[end] serial=QVF0012345 firmware=yes"), std::string::npos) << err_;
}

}  // namespace
