// The port target on a pseudo-terminal standing for a serial device: other programs
// that hold it are named (the pseudo-terminal's own far end is not), the run
// reservation keeps a second process off it, and a different USB adapter at the
// pinned device path is noticed.
#include "platform/ports/port_target.h"

#include "tests/support/child_process.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using test_support::ChildProcess;

// The command name the kernel gives a process (a forked child keeps its parent's).
std::string CommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

class PortTargetTest : public ::testing::Test {
protected:
    void SetUp() override { sandbox_.isolatePorts(); }

    // A child that opens the slave (without the master, unless `keepMaster`) and
    // stays until it is killed.
    bool StartHolder(ChildProcess& child, bool keepMaster) {
        const std::string slave = pty_.slavePath();
        const int master = pty_.master();
        if (!child.start([&child, slave, master, keepMaster] {
                if (!keepMaster) ::close(master);
                const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
                if (fd < 0) return 1;
                child.tell('o');
                for (;;) ::pause();
            }))
            return false;
        return child.heard() == 'o';
    }

    test_support::Sandbox sandbox_{"target"};
    test_support::PseudoTerminal pty_;
};

TEST_F(PortTargetTest, AnotherProgramHoldingThePortIsNamedAndStopsTheRun) {
    platform::PinnedPort pinned;
    std::string why;
    ASSERT_TRUE(platform::pinPortForRun(pty_.slavePath(), pinned, why)) << why;
    pinned.reservation.reset();

    ChildProcess holder;
    ASSERT_TRUE(StartHolder(holder, false));
    const std::string expected = "port " + pty_.slavePath() + " is open in another program: " +
                                 CommandName(holder.pid()) + " (pid " + std::to_string(holder.pid()) + ")";
    // Before identification: the pin refuses it.
    platform::PinnedPort again;
    EXPECT_FALSE(platform::pinPortForRun(pty_.slavePath(), again, why));
    EXPECT_EQ(why, expected);
    // Before the erase and the write-back: the confirmation refuses it.
    EXPECT_FALSE(platform::confirmPortTarget(pinned.target, why));
    EXPECT_EQ(why, expected);
}

TEST_F(PortTargetTest, TheProgramAtTheFarEndOfAPseudoTerminalHoldsNothing) {
    // Such a program (quillon-sim-pty) keeps the slave open beside its master.
    ChildProcess farEnd;
    ASSERT_TRUE(StartHolder(farEnd, true));
    EXPECT_TRUE(platform::findPortHolders(pty_.slavePath()).empty());
    platform::PinnedPort pinned;
    std::string why;
    EXPECT_TRUE(platform::pinPortForRun(pty_.slavePath(), pinned, why)) << why;
}

TEST_F(PortTargetTest, TheReservationKeepsASecondProcessOff) {
    platform::PortTarget target;
    std::string why;
    ASSERT_TRUE(platform::pinPortTarget(pty_.slavePath(), target, why)) << why;

    ChildProcess other;
    ASSERT_TRUE(other.start([&other, target] {
        std::string reason;
        auto held = platform::RunReservation::take(target, reason);
        if (!held) return 1;
        other.tell('r');
        for (;;) ::pause();
    }));
    ASSERT_EQ(other.heard(), 'r');
    EXPECT_FALSE(platform::RunReservation::take(target, why));
    EXPECT_EQ(why, "port " + pty_.slavePath() + " is in use by another quillon-upgrade run (pid " +
                       std::to_string(other.pid()) + ")");
    // A second handle within one process is refused as well.
    other.signal(SIGKILL);
    other.wait();
    auto first = platform::RunReservation::take(target, why);
    ASSERT_TRUE(first) << why;
    EXPECT_FALSE(platform::RunReservation::take(target, why));
    first.reset();
    EXPECT_TRUE(platform::RunReservation::take(target, why)) << why;
}

TEST_F(PortTargetTest, TheLockFileIsNeverOpenedThroughALink) {
    platform::PortTarget target;
    std::string why;
    ASSERT_TRUE(platform::pinPortTarget(pty_.slavePath(), target, why)) << why;
    // The lock's name, as the first reservation made it.
    fs::path lock;
    {
        auto held = platform::RunReservation::take(target, why);
        ASSERT_TRUE(held) << why;
        for (const auto& entry : fs::directory_iterator(platform::reservationFolder())) lock = entry.path();
    }
    ASSERT_FALSE(lock.empty());
    const fs::path elsewhere = sandbox_.root() / "elsewhere";
    std::ofstream(elsewhere) << "keep";
    fs::remove(lock);
    fs::create_symlink(elsewhere, lock);
    EXPECT_FALSE(platform::RunReservation::take(target, why));
    std::ifstream in(elsewhere);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");
}

// The device path stays, the adapter behind it changes (unplugged, another plugged
// in its place): the confirmation says so.
TEST_F(PortTargetTest, AnotherAdapterAtThePinnedPathIsNoticed) {
    const std::string tty = fs::path(pty_.slavePath()).filename().string();
    test_support::FakeSysfs sysfs(sandbox_.root() / "sys");
    sysfs.addTty(tty, "pci0000:00/usb1/1-1/1-1:1.0/" + tty, "ftdi_sio", std::nullopt, "usb-serial");
    sysfs.usbDevice("pci0000:00/usb1/1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A10K2XYZ");

    platform::PortTarget target;
    std::string why;
    ASSERT_TRUE(platform::pinPortTarget(pty_.slavePath(), target, why)) << why;
    EXPECT_EQ(target.UsbDescription(), "USB 0403:6001, serial A10K2XYZ, bus path 1-1");
    EXPECT_TRUE(platform::confirmPortTarget(target, why)) << why;

    sysfs.usbDevice("pci0000:00/usb1/1-1", "0403", "6001", "FTDI", "FT232R USB UART", "B20Q7ABC");
    EXPECT_FALSE(platform::confirmPortTarget(target, why));
    EXPECT_EQ(why, "port " + pty_.slavePath() +
                       " now reaches another adapter (USB 0403:6001, serial B20Q7ABC, bus path 1-1) than the one "
                       "this run identified (USB 0403:6001, serial A10K2XYZ, bus path 1-1)");
}

TEST_F(PortTargetTest, ANameInNoListIsNotPinned) {
    platform::PortTarget target;
    std::string why;
    EXPECT_FALSE(platform::pinPortTarget("COM7", target, why));
    EXPECT_EQ(why, "port COM7 is not in the port list");
    sandbox_.mapPort("COM7 = " + pty_.slavePath());
    ASSERT_TRUE(platform::pinPortTarget("\\\\.\\COM7", target, why)) << why;
    EXPECT_EQ(target.device, pty_.slavePath());
    EXPECT_EQ(target.Describe(), "port \\\\.\\COM7 (" + pty_.slavePath() + ")");
}

}  // namespace
