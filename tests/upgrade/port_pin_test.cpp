// File in the windows pins the port (upgrade::PinPortAndSelectFile): the run that
// follows opens what File identified even when the port's name has moved meanwhile,
// and a port that another program holds is named without anything being sent.
// Built twice: for the Unicode program and for the ANSI program.
#include "upgrade/port_pin.h"
#include "upgrade/upgrade_worker.h"

#include "platform/system/clock.h"
#include "recording_view.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"

#ifndef _WIN32
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Only the serial number differs from the defaults of sim::Config, so two interfaces made here are
// told apart by that number alone.
std::shared_ptr<sim::QuillonSim> Forte(const std::string& serial) {
    sim::Config config;
    config.serial = serial;
    return std::make_shared<sim::QuillonSim>(config);
}

class PortPinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        sandbox_.isolatePorts();
        std::ofstream(work_ / "QVF-image.mbl", std::ios::binary)
            << sim::buildTiTxt(sim::patternImage(0x4000, 1500, 3));
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT");
        session_.m_strWorkDir = work_.string() + "/";
        session_.m_strPatchPath = (work_ / "PATCH.TXT").string();
        session_.m_bWin9x = flavour::kAnsiBuild ? 1 : 0;
        view_.chooseResult = (work_ / "QVF-image.mbl").string();
    }

    // The ANSI build reads the port from the combo box and the Unicode build from the edit field,
    // so a test that filled the wrong one would run with an empty port name.
    void ChoosePort(const std::string& port) { (flavour::kAnsiBuild ? view_.comboPort : view_.editPort) = port; }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    test_support::Sandbox sandbox_{"pin-file"};
    const fs::path work_ = sandbox_.root();
    testing_support::RecordingView view_;
    // Declared after view_ because it refers to it; the catalog hands back each key, so messages
    // can be compared by key.
    upgrade::WizardSession session_{view_, [](int, int, const char* key) { return std::string(key); }};
};

TEST_F(PortPinTest, TheRunOpensWhatFileIdentifiedAfterTheNameMoved) {
    sim::ScopedSim a("filea", Forte("QVF0012345"));
    sim::ScopedSim b("fileb", Forte("QVF0099999"));
    sandbox_.mapPort("COM7 = sim:filea");
    ChoosePort("COM7");
    ASSERT_EQ(upgrade::PinPortAndSelectFile(session_), upgrade::SelectOutcome::Chosen);
    // The target is kept in resolved form: "COM7" has become the name it led to, and a later
    // change of the mapping cannot reach it.
    EXPECT_EQ(session_.m_strPortTarget, "sim:filea");
    // An adapter plugged in before Upgrade: COM7 now names B.
    sandbox_.mapPort("COM7 = sim:fileb");
    // The view still says COM7, so a run that looked the name up again would open fileb and
    // program the wrong interface.
    upgrade::OnUpgrade(session_);
    session_.JoinWorker();
    EXPECT_EQ(session_.m_lastOutcome, upgrade::RunOutcome::Succeeded);
    EXPECT_GT(a->massEraseCount(), 0u);
    EXPECT_EQ(a->storedSerial(), "QVF0012345");
    EXPECT_TRUE(b->hostBytes().empty());
    EXPECT_EQ(b->storedSerial(), "QVF0099999");
    if (session_.m_serial.portHandle) session_.m_serial.ClosePort();
}

TEST_F(PortPinTest, APortThatLeadsNowhereIsLeftToTheSelection) {
    ChoosePort("COM9");
    EXPECT_EQ(upgrade::PinPortAndSelectFile(session_), upgrade::SelectOutcome::PortFailed);
    EXPECT_TRUE(session_.m_strPortTarget.empty());
    EXPECT_FALSE(session_.m_confirmTarget);
}

#ifndef _WIN32
TEST_F(PortPinTest, AProgramHoldingThePortIsNamedAndNothingIsSent) {
    test_support::PseudoTerminal pty;
    test_support::ChildProcess holder;
    const std::string slave = pty.slavePath();
    const int master = pty.master();
    // The child first closes its copy of the master side, then holds the slave open for good; a
    // failed open returns 1 before 'o' is told, so the parent does not take the port for held.
    ASSERT_TRUE(holder.start([&holder, slave, master] {
        ::close(master);
        if (::open(slave.c_str(), O_RDWR | O_NOCTTY) < 0) return 1;
        holder.tell('o');
        for (;;) ::pause();
    }));
    // Waits until the port is really held; selecting earlier could find it free.
    ASSERT_EQ(holder.heard(), 'o');
    sandbox_.mapPort("COM3 = " + slave);
    ChoosePort("COM3");
    for (const bool recovery : {false, true}) {
        // Cleared on each pass so that the one expected message belongs to the mode under test.
        view_.messages.clear();
        session_.m_bRecovery = recovery ? 1 : 0;
        EXPECT_EQ(upgrade::PinPortAndSelectFile(session_), upgrade::SelectOutcome::Cancelled);
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_NE(view_.messages[0].find("port COM3 (" + slave + ") is open in another program: "),
                  std::string::npos)
            << view_.messages[0];
        EXPECT_NE(view_.messages[0].find("(pid " + std::to_string(holder.pid()) + ")"), std::string::npos);
        EXPECT_TRUE(view_.dialogs.empty());
        EXPECT_TRUE(session_.m_strPortTarget.empty());
        // Looks at the other end of the terminal for up to 100 ms, where a byte sent by the
        // selection would arrive.
        EXPECT_TRUE(pty.receive(1, std::chrono::milliseconds(100)).empty());
    }
}
#endif

}  // namespace
