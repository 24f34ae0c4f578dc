// quillon-upgrade and the run journal: a run stopped after the erase (by a fault, or
// by kill -9) is listed by --interrupted with the command that restores it, and
// --recovery without --serial writes the number the journal kept.
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"

#include "journal/run_journal.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;
using cli_test::Result;
using cli_test::RunCommand;

namespace {

// Plays a run of quillon-upgrade and its follow-up commands against a simulated interface, with
// the work folder and the journal inside a sandbox. A test first brings the interface into the
// state it needs, by a fault, a finished run or a killed child. It then reads what --interrupted
// prints, and where a restore is due it runs the recovery and checks the interface and the emptied
// list. What an earlier run leaves for a later one is its journal record and the state of the
// interface, so the order of the commands matters.
class InterruptedRunsTest : public ::testing::Test {
protected:
    // GoogleTest calls this before it constructs the first fixture object, so the backend is
    // installed before sim_ is made.
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        cli_test::CopySampleFiles(work_);
        std::ofstream(work_ / "QVF-test.mbl", std::ios::binary) << sim::buildTiTxt(sim::patternImage(0x4000, 1500, 3));
    }

    // Only builds the arguments; the caller runs them, in this process or in a child.
    std::vector<std::string> Upgrade(const std::string& port, bool recovery = false) {
        std::vector<std::string> a = {"--port", port, "--image", image_, "--work-dir", work_.string()};
        if (recovery) a.push_back("--recovery");
        return a;
    }

    // Looks for each piece on its own, so neither their order nor further text in the list
    // matters. The serial number is fixed, so the stopped run must have been on an interface
    // numbered QVF0012345.
    void ExpectListed(const std::string& port) {
        const Result listed = RunCommand({"--interrupted"});
        EXPECT_EQ(listed.status, cli::kExitSuccess) << listed.err;
        // The literals are wrapped in std::string because a braced list in a range-for needs
        // elements of one type.
        for (const std::string& piece :
             {"Interrupted runs in the run journal " + journal_, port, std::string("Quillon Forte"),
              std::string("serial number QVF0012345"), "image " + image_,
              "restore with: quillon-upgrade --recovery --serial QVF0012345 --port " + port + " --image " + image_}) {
            EXPECT_NE(listed.out.find(piece), std::string::npos) << piece << "\n" << listed.out;
        }
    }

    // Compares the whole output, so a single leftover record fails it.
    void ExpectNoneListed() {
        const Result none = RunCommand({"--interrupted"});
        EXPECT_EQ(none.status, cli::kExitSuccess) << none.err;
        EXPECT_EQ(none.out, "No interrupted runs in the run journal " + journal_ + "\n");
    }

    // Recovery without --serial writes the journal's number and says where it is from.
    void ExpectRecoveryRestores(const sim::ScopedSim& device) {
        const Result recovered = RunCommand(Upgrade(device.portName(), true));
        EXPECT_EQ(recovered.status, cli::kExitSuccess) << recovered.err;
        const std::string said = "Recovery writes the serial number QVF0012345 from the interrupted run of ";
        // The date and time after this sentence take 16 characters and are skipped unchecked. For
        // sim:cli the comparison then covers 4 + 7 + 1 = 12 characters: " on ", the port and the
        // line end.
        const auto at = recovered.out.find(said);
        // Stops before npos is used as a position. It leaves only this helper, not the test that
        // called it.
        ASSERT_NE(at, std::string::npos) << recovered.out;
        // "2026-12-15 10:31 on sim:cli"
        EXPECT_EQ(recovered.out.substr(at + said.size() + 16, 4 + device.portName().size() + 1),
                  " on " + device.portName() + "\n")
            << recovered.out;
        EXPECT_EQ(device->storedSerial(), "QVF0012345");
        EXPECT_TRUE(device->hasFirmware());
        ExpectNoneListed();
    }

    // Members are built in this order and destroyed in reverse: useClock_ refers to clock_, work_
    // comes from sandbox_, and image_ from work_.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    sim::ScopedSim sim_{"cli", std::make_shared<sim::QuillonSim>()};
    test_support::Sandbox sandbox_{"interrupted"};
    const fs::path work_ = sandbox_.root();
    const std::string image_ = (work_ / "QVF-test.mbl").string();
    const std::string journal_ = journal::RunJournal::DefaultPath();
};

TEST_F(InterruptedRunsTest, ARunStoppedAfterTheEraseIsListedAndRecoveryWritesItsNumber) {
    // Fatal, so that no command goes on with a journal outside the sandbox.
    ASSERT_EQ(journal_, (work_ / "state" / "journal").string());
    ExpectNoneListed();
    sim::Faults refuse;
    // The password is refused only after the erase, which leaves the interface without firmware
    // and the record open.
    refuse.refusePassword = true;
    sim_->setFaults(refuse);
    const Result stopped = RunCommand(Upgrade(sim_.portName()));
    ASSERT_EQ(stopped.status, cli::kExitPassword) << stopped.err;
    ASSERT_FALSE(sim_->hasFirmware());

    ExpectListed(sim_.portName());
    const Result listed = RunCommand({"--interrupted"});
    EXPECT_NE(listed.out.find("ended password-refused with the interface erased"), std::string::npos) << listed.out;

    // Without this the recovery would meet the same refusal.
    sim_->setFaults({});
    ExpectRecoveryRestores(sim_);
}

// A successful run closes its journal records: a recovery on the same port afterwards finds
// no interrupted run to take a number from and writes the placeholder it was allowed.
TEST_F(InterruptedRunsTest, ASuccessfulRunLeavesNothingOpenSoRecoveryWritesTheAgreedPlaceholder) {
    EXPECT_EQ(RunCommand(Upgrade(sim_.portName())).status, cli::kExitSuccess);
    ExpectNoneListed();
    std::vector<std::string> recovery = Upgrade(sim_.portName(), true);
    recovery.push_back("--placeholder-serial");
    const Result recovered = RunCommand(recovery);
    EXPECT_EQ(recovered.status, cli::kExitSuccess) << recovered.err;
    EXPECT_EQ(recovered.out.find("from the interrupted run"), std::string::npos) << recovered.out;
    // Differs from QVF0012345, so a number taken from the journal would show here.
    EXPECT_EQ(sim_->storedSerial(), "QVX0000000");
}

TEST_F(InterruptedRunsTest, InterruptedTakesNoOtherArgument) {
    const Result r = RunCommand({"--interrupted", "--port", "sim:cli"});
    EXPECT_EQ(r.status, cli::kExitUsage);
    EXPECT_NE(r.err.find("--interrupted takes no other argument"), std::string::npos) << r.err;
}

#ifndef _WIN32
TEST_F(InterruptedRunsTest, ARunKilledAfterTheEraseIsListedAndRestored) {
    // Paced at the loader's 9600 bit/s: programming takes seconds, so the kill lands
    // between the erase and the end.
    sim::Config paced;
    paced.paced = true;
    paced.recordTranscript = false;
    // Held by pointer so that the interface can be replaced later under the same name.
    auto device = std::make_unique<sim::ScopedSim>("clikill", std::make_shared<sim::QuillonSim>(paced));
    const std::string port = device->portName();
    const std::vector<std::string> args = Upgrade(port);
    test_support::ChildProcess child(test_support::ChildProcess::Stream::Piped,
                                     test_support::ChildProcess::Stream::Piped);
    // The child works on its own copy of the simulated interface, so its erase does not change the
    // one here; the journal on disk is what it leaves behind.
    ASSERT_TRUE(child.start([&] {
        platform::ScaledClock clock(0.05, 2000);
        platform::ScopedClock useClock(clock);
        return cli::RunUpgradeCommand(args, std::cout, std::cerr, false);
    }));
    ASSERT_TRUE(child.waitForOutput("progress 10%")) << child.output();
    // SIGKILL cannot be caught, so the run has no chance to record an ending.
    child.signal(SIGKILL);
    const auto status = child.wait();
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

    ExpectListed(port);
    const Result listed = RunCommand({"--interrupted"});
    // Unlike the refused password, which is listed with how the run ended, a killed run has just
    // its last recorded step.
    EXPECT_NE(listed.out.find("never ended (last step: erased)"), std::string::npos) << listed.out;

    // The killed run's interface, as the bench finds it afterwards (in this process,
    // unpaced): erased, without a serial number.
    sim::Config blank;
    blank.firmwareInstalled = false;
    blank.serial = "";
    // Released first, because the assignment alone would construct the new interface while the old
    // one still held the name clikill.
    device.reset();
    device = std::make_unique<sim::ScopedSim>("clikill", std::make_shared<sim::QuillonSim>(blank));
    ExpectRecoveryRestores(*device);
}
#endif

}  // namespace
