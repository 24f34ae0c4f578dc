// Signals sent to a quillon-upgrade run of two interfaces (a forked child of this
// test): before any erase they end the program at once with both interfaces intact;
// in the erase window every run stops at its next block boundary and each says its
// interface's state and the command that restores it.  And the worker's side of it:
// a run asked to stop before its erase ends with nothing erased.
//
// The fork harness is the one of signal_window_test.cpp.
#include "cli/exit_status.h"
#include "cli/terminal_view.h"
#include "cli/upgrade_command.h"

#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "upgrade/image_selection.h"
#include "upgrade/upgrade_worker.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int kWaitLimitMs = 60'000;  // a hung child fails the test instead of hanging it

class ManyPortsSignalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        work_ = fs::temp_directory_path() / ("quillon-many-signal-" + std::to_string(::getpid()));
        fs::create_directories(work_);
        ::setenv("QUILLON_HIVE", (work_ / "hive").c_str(), 1);
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT");
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Upgrade.reg", work_ / "Upgrade.reg");
        // Paced at 9600 bit/s, programming takes seconds: a signal sent once both
        // show progress lands inside both windows.
        std::ofstream(work_ / "QVF-big.mbl", std::ios::binary)
            << sim::buildTiTxt(sim::patternImage(0x4000, 4000, 5));
    }

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0) ::close(outFd_);
        if (errFd_ >= 0) ::close(errFd_);
        ::unsetenv("QUILLON_HIVE");
        fs::remove_all(work_);
    }

    // Starts the run of sim:s-a (QVF0012301) and sim:s-b (QVF0012302) in a child,
    // which adds each interface's end state to its standard error.
    void Start(bool paced, double clockFactor) {
        std::vector<std::shared_ptr<sim::QuillonSim>> devices;
        for (const char* serial : {"QVF0012301", "QVF0012302"}) {
            sim::Config config;
            config.paced = paced;
            config.recordTranscript = false;
            config.serial = serial;
            devices.push_back(std::make_shared<sim::QuillonSim>(config));
        }
        scoped_.push_back(std::make_unique<sim::ScopedSim>("s-a", devices[0]));
        scoped_.push_back(std::make_unique<sim::ScopedSim>("s-b", devices[1]));
        const std::vector<std::string> args = {"--port", "sim:s-a,sim:s-b", "--image",
                                               (work_ / "QVF-big.mbl").string(), "--work-dir", work_.string()};
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        std::cout.flush();
        std::cerr.flush();
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
            platform::ScaledClock clock(clockFactor, 2000);
            platform::ScopedClock useClock(clock);
            const int status = cli::RunUpgradeCommand(args, std::cout, std::cerr, false);
            for (std::size_t i = 0; i < devices.size(); ++i) {
                std::cerr << "[end " << i << "] serial=" << devices[i]->storedSerial().value_or("none")
                          << " firmware=" << (devices[i]->hasFirmware() ? "yes" : "no")
                          << " erases=" << devices[i]->massEraseCount() << std::endl;
            }
            ::_exit(status);
        }
        ::close(out[1]);
        ::close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }

    bool WaitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        while (out_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{outFd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    int Finish() {
        char buffer[512];
        for (;;) {
            pollfd p{errFd_, POLLIN, 0};
            if (::poll(&p, 1, kWaitLimitMs) <= 0) break;
            const ssize_t n = ::read(errFd_, buffer, sizeof buffer);
            if (n <= 0) break;
            err_.append(buffer, static_cast<std::size_t>(n));
        }
        // The rest of standard output: the summary.
        for (;;) {
            pollfd p{outFd_, POLLIN, 0};
            if (::poll(&p, 1, kWaitLimitMs) <= 0) break;
            const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
            if (n <= 0) break;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool ErrHas(const std::string& piece) const { return err_.find(piece) != std::string::npos; }

    fs::path work_;
    std::vector<std::unique_ptr<sim::ScopedSim>> scoped_;
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

TEST_F(ManyPortsSignalTest, SignalInTheWindowStopsEveryRunWithItsOwnStateAndRestoreCommand) {
    Start(true, 0.05);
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
    Start(false, 0.25);
    ASSERT_TRUE(WaitForOutput("sim:s-a: Interface: Quillon Forte")) << out_;
    ASSERT_TRUE(WaitForOutput("sim:s-b: Interface: Quillon Forte")) << out_;
    ::kill(pid_, SIGINT);
    EXPECT_EQ(Finish(), cli::kExitInterrupted) << err_;
    EXPECT_TRUE(ErrHas("stopped by a signal before anything was erased")) << err_;
    EXPECT_TRUE(ErrHas("sim:s-a: the interface keeps its firmware")) << err_;
    EXPECT_TRUE(ErrHas("sim:s-b: the interface keeps its firmware")) << err_;
    EXPECT_FALSE(ErrHas("stopping at the next safe point")) << err_;
}

// The worker's side: a run asked to stop before its window, or just as it enters it
// (another run's signal), erases nothing and leaves the firmware running.
TEST(StopBeforeErase, RunAskedToStopBeforeItsEraseErasesNothing) {
    sim::installSimBackend();
    platform::ScaledClock clock(0.05, 2000);
    platform::ScopedClock useClock(clock);
    const fs::path work = fs::temp_directory_path() / ("quillon-stop-" + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work / "PATCH.TXT");
    std::ofstream(work / "QVF-a.mbl", std::ios::binary) << sim::buildTiTxt(sim::patternImage(0x4000, 600, 2));
    for (const bool atTheWindow : {false, true}) {
        sim::ScopedSim device("stop", std::make_shared<sim::QuillonSim>());
        std::ostringstream out, err;
        cli::TerminalView view(out, err, false, device.portName(), (work / "QVF-a.mbl").string(), false);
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
    fs::remove_all(work);
}

}  // namespace
