// The POSIX serial device over a real pseudo-terminal: bytes both ways exactly as
// sent, queue counts, purges, the waits, exclusive opening, line settings on a device
// without modem lines, hang-up, and how opening fails.
#include "platform/comm/posix_comm_open.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"
#include "thread_cpu_time.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::PseudoTerminal;
using SteadyClock = std::chrono::steady_clock;

class PtyDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = openPosixCommDevice(pty.slavePath(), &failure);
        ASSERT_NE(device, nullptr) << failure.message;
    }

    std::vector<uint8_t> readAll(std::size_t count) {
        std::vector<uint8_t> got(count + 16);
        EXPECT_EQ(device->waitInput(count, 5s), count);
        const int n = device->read(got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }

    uint32_t inQueue() {
        QueueStatus status;
        EXPECT_TRUE(device->clearError(&status));
        return status.inQueue;
    }

    PseudoTerminal pty;
    CommFailure failure;
    std::unique_ptr<CommDevice> device;
};

TEST_F(PtyDeviceTest, BytesPassBothWaysExactlyAsSent) {
    // CR, LF, 0xFF, XON/XOFF, ^C and DEL would all be changed, doubled, acted on or
    // echoed by a line that is not raw.
    const auto bytes = test_support::allByteValues();
    pty.send(bytes);
    EXPECT_EQ(readAll(bytes.size()), bytes);
    EXPECT_TRUE(pty.receive(1, 20ms).empty()) << "the line echoed what it received";

    ASSERT_EQ(device->write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    EXPECT_EQ(pty.receive(bytes.size()), bytes);
    EXPECT_TRUE(pty.receive(1, 20ms).empty()) << "the line added bytes of its own";
}

TEST_F(PtyDeviceTest, QueueCountIncludesBytesNotYetRead) {
    pty.send({1, 2, 3, 4, 5});
    ASSERT_EQ(device->waitInput(5, 5s), 5u);
    EXPECT_EQ(inQueue(), 5u);

    uint8_t got[2];
    ASSERT_EQ(device->read(got, 2), 2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(inQueue(), 3u);
    EXPECT_EQ(readAll(3), (std::vector<uint8_t>{3, 4, 5}));
    EXPECT_EQ(inQueue(), 0u);
    EXPECT_EQ(device->read(got, 2), 0) << "a read with nothing queued returns at once";
}

TEST_F(PtyDeviceTest, ReceivePurgeEmptiesOurBufferAndTheDriver) {
    pty.send({1, 2, 3});
    ASSERT_EQ(device->waitInput(3, 5s), 3u);  // these now sit in the device's own buffer
    pty.send({4, 5});
    const auto deadline = SteadyClock::now() + 5s;
    while (inQueue() < 5 && SteadyClock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(inQueue(), 5u);  // and these in the driver

    ASSERT_TRUE(device->purge(kPurgeRxAbort | kPurgeRxClear));
    EXPECT_EQ(inQueue(), 0u);
    uint8_t got[8];
    EXPECT_EQ(device->read(got, sizeof got), 0);

    pty.send({6});
    EXPECT_EQ(readAll(1), (std::vector<uint8_t>{6})) << "bytes after the purge are kept";
    EXPECT_TRUE(device->purge(kPurgeTxAbort | kPurgeTxClear));
}

TEST_F(PtyDeviceTest, WaitInputEndsWhenTheBytesAreThereOrAtTheDeadline) {
    // Till the deadline with nothing, then with fewer bytes than asked for: both
    // waits block (bytes already queued must not keep waking the wait).
    for (const std::vector<uint8_t>& sent : {std::vector<uint8_t>{}, std::vector<uint8_t>{7, 8}}) {
        SCOPED_TRACE(sent.size());
        pty.send(sent);
        const auto start = SteadyClock::now();
        const auto cpuBefore = test::threadCpuTime();
        EXPECT_EQ(device->waitInput(3, 200ms), sent.size());
        EXPECT_LT(test::threadCpuTime() - cpuBefore, test::kMaxCpuOfAWait) << "the wait spun";
        EXPECT_GE(SteadyClock::now() - start, 200ms) << "the wait ended before its deadline";
    }

    pty.send({9});
    const auto start = SteadyClock::now();
    EXPECT_EQ(device->waitInput(3, 30s), 3u);
    EXPECT_LT(SteadyClock::now() - start, 10s) << "bytes already queued must end the wait";
    EXPECT_EQ(device->waitInput(0, 30s), 3u);
}

TEST_F(PtyDeviceTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
    CommFailure second;
    EXPECT_EQ(openPosixCommDevice(pty.slavePath(), &second), nullptr);
    EXPECT_EQ(second.kind, CommErrorKind::Busy);
    EXPECT_NE(second.message.find("in use by another program"), std::string::npos)
        << second.message;
    EXPECT_NE(second.message.find(pty.slavePath()), std::string::npos) << second.message;

    ASSERT_TRUE(device->close());
    EXPECT_NE(openPosixCommDevice(pty.slavePath(), &second), nullptr) << second.message;
}

TEST(PosixExclusive, ClosingEndsTheTerminalsExclusiveMode) {
    // A pseudo-terminal keeps its exclusive mode past the last close; left set, it
    // would refuse every later opener but root.
    PseudoTerminal pty;
    const int watcher = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    auto exclusive = [&] {
        int flag = -1;
        EXPECT_EQ(::ioctl(watcher, TIOCGEXCL, &flag), 0);
        return flag;
    };
    CommFailure failure;
    auto device = openPosixCommDevice(pty.slavePath(), &failure);
    ASSERT_NE(device, nullptr) << failure.message;
    EXPECT_EQ(exclusive(), 1);
    EXPECT_TRUE(device->close());
    EXPECT_EQ(exclusive(), 0);
    ::close(watcher);
}

// A run stopped by Ctrl-C or a termination signal releases the exclusive mode on
// its way out, as a close would (the signal still ends the process).
TEST(PosixExclusive, ATerminationSignalEndsTheTerminalsExclusiveMode) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        PseudoTerminal pty;
        const int watcher = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watcher, 0);
        test_support::ChildProcess child;
        ASSERT_TRUE(child.start([&] {
            CommFailure failure;
            auto device = openPosixCommDevice(pty.slavePath(), &failure);
            int flag = -1;
            ::ioctl(watcher, TIOCGEXCL, &flag);
            child.tell(device && flag == 1 ? 'x' : '-');
            ::raise(sig);
            return 99;  // not reached: the signal ends the process
        }));
        const std::optional<char> opened = child.heard();
        EXPECT_TRUE(opened);
        EXPECT_EQ(opened.value_or(0), 'x') << "the child opened the port in exclusive mode";
        const std::optional<int> waited = child.wait();
        ASSERT_TRUE(waited);
        const int status = *waited;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        int flag = -1;
        EXPECT_EQ(::ioctl(watcher, TIOCGEXCL, &flag), 0);
        EXPECT_EQ(flag, 0) << "the exclusive mode outlived the killed process";
        ::close(watcher);
    }
}

TEST_F(PtyDeviceTest, LineChangesAreAcceptedWhereAPtyCannotFollowThem) {
    // A pseudo-terminal has no modem lines, no parity and only 8-bit bytes; every
    // change is accepted all the same (so the whole program runs over one), the
    // speed is taken and the line stays raw.  Each setting is applied twice, as the
    // loader's entry sequence does when it changes only DTR or RTS.
    EXPECT_FALSE(device->hasModemLines());
    const std::pair<LineSettings, speed_t> cases[] = {
        {{9600, 8, Parity::Even, StopBits::One, true, true}, B9600},
        {{9600, 8, Parity::Even, StopBits::One, false, true}, B9600},
        {{9600, 8, Parity::Even, StopBits::One, false, false}, B9600},
        {{115200, 8, Parity::None, StopBits::One, true, true}, B115200},
        {{4800, 7, Parity::Odd, StopBits::Two, false, false}, B4800},
        {{1200, 5, Parity::None, StopBits::One, true, true}, B1200},
    };
    for (const auto& [settings, speed] : cases) {
        SCOPED_TRACE(testing::Message() << settings.baudRate << " bit/s, "
                                        << int(settings.byteSize) << " bits, dtr "
                                        << settings.dtr << " rts " << settings.rts);
        ASSERT_TRUE(device->setLineSettings(settings));
        ASSERT_TRUE(device->setLineSettings(settings));
        LineSettings back;
        ASSERT_TRUE(device->getLineSettings(back));
        EXPECT_EQ(back, settings);

        termios t{};  // the master reports the slave's settings
        ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, settings.parity != Parity::None);
        EXPECT_EQ(t.c_iflag & (PARMRK | ICRNL | IXON | IXOFF), 0u);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    }
}

TEST_F(PtyDeviceTest, UnsupportedLineFormatsAreRefusedAndChangeNothing) {
    const LineSettings good{115200, 8, Parity::None, StopBits::One, true, true};
    ASSERT_TRUE(device->setLineSettings(good));
    LineSettings bad[] = {good, good, good, good};
    bad[0].baudRate = 12345;
    bad[1].baudRate = 0;
    bad[2].byteSize = 9;
    bad[3].byteSize = 4;
    for (const auto& settings : bad) {
        EXPECT_FALSE(device->setLineSettings(settings));
        LineSettings back;
        ASSERT_TRUE(device->getLineSettings(back));
        EXPECT_EQ(back, good);
    }
}

TEST_F(PtyDeviceTest, EventWaitReportsQueuedBytesAndAnEmptiedOutputQueue) {
    uint32_t events = 99;
    ASSERT_TRUE(device->setEventMask(0));
    EXPECT_TRUE(device->waitEvent(events)) << "no event enabled: the wait returns at once";
    EXPECT_EQ(events, 0u);

    ASSERT_TRUE(device->setEventMask(kEventRxChar | kEventTxEmpty));
    pty.send({0x42});
    ASSERT_TRUE(device->waitEvent(events));
    EXPECT_EQ(events & kEventRxChar, kEventRxChar);

    uint8_t byte = 0;
    ASSERT_EQ(device->read(&byte, 1), 1);
    EXPECT_EQ(byte, 0x42);
    ASSERT_EQ(device->write(&byte, 1), 1);
    ASSERT_TRUE(device->waitEvent(events));
    EXPECT_EQ(events, kEventTxEmpty);
    EXPECT_TRUE(device->waitOutputDrained(1s));
}

TEST_F(PtyDeviceTest, WriteToAStuckLineReturnsWithWhatItQueued) {
    // Nobody reads the far end, so the pseudo-terminal's queue fills up.
    const std::vector<uint8_t> lots(4 << 20, 0x55);
    const auto start = SteadyClock::now();
    const auto cpuBefore = test::threadCpuTime();
    const int queued = device->write(lots.data(), lots.size());
    EXPECT_LT(test::threadCpuTime() - cpuBefore, test::kMaxCpuOfAWait) << "the write spun";
    EXPECT_LT(SteadyClock::now() - start, 10s);
    EXPECT_GT(queued, 0);
    EXPECT_LT(queued, static_cast<int>(lots.size()));
    EXPECT_EQ(pty.receive(static_cast<std::size_t>(queued)).size(),
              static_cast<std::size_t>(queued));
    EXPECT_TRUE(pty.receive(1, 20ms).empty()) << "more went out than the count returned";
}

TEST_F(PtyDeviceTest, HangUpOfTheFarEndEndsWaitsAndReadsFail) {
    pty.send({1, 2});
    ASSERT_EQ(device->waitInput(2, 5s), 2u);
    pty.closeMaster();

    const auto start = SteadyClock::now();
    EXPECT_EQ(device->waitInput(3, 30s), 2u) << "bytes received before the hang-up stay";
    uint32_t events = 0;
    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    EXPECT_TRUE(device->waitEvent(events));
    EXPECT_EQ(events, kEventRxChar);
    uint8_t got[4];
    EXPECT_EQ(device->read(got, sizeof got), 2);
    EXPECT_FALSE(device->waitEvent(events)) << "a device that hung up has no more events";
    EXPECT_EQ(device->read(got, sizeof got), -1);
    EXPECT_EQ(device->waitInput(1, 30s), 0u);
    EXPECT_LT(SteadyClock::now() - start, 10s) << "a wait on a hung-up device must not block";
}

TEST_F(PtyDeviceTest, EveryOperationFailsAfterClose) {
    ASSERT_TRUE(device->close());
    uint8_t byte = 0;
    LineSettings settings;
    Timeouts timeouts;
    uint32_t events = 0;
    EXPECT_EQ(device->read(&byte, 1), -1);
    EXPECT_EQ(device->write(&byte, 1), -1);
    EXPECT_FALSE(device->setLineSettings(settings));
    EXPECT_FALSE(device->getLineSettings(settings));
    EXPECT_FALSE(device->setTimeouts(timeouts));
    EXPECT_FALSE(device->setEventMask(kEventRxChar));
    EXPECT_FALSE(device->waitEvent(events));
    EXPECT_FALSE(device->clearError(nullptr));
    EXPECT_FALSE(device->purge(kPurgeRxClear));
    EXPECT_EQ(device->waitInput(1, 10ms), 0u);
    EXPECT_FALSE(device->waitOutputDrained(10ms));
    EXPECT_FALSE(device->close());
}

TEST(PosixOpen, NamesThatAreNoSerialDeviceAreRefusedWithTheirReason) {
    test_support::TempDir dir{"platform"};
    const auto file = dir.write("plain-file", "x").string();
    struct Case {
        std::string path;
        CommErrorKind kind;
    };
    const Case cases[] = {
        {"/dev/quillon-no-such-port", CommErrorKind::NotFound},
        {(dir.path() / "missing" / "ttyUSB0").string(), CommErrorKind::NotFound},
        {file + "/below-a-file", CommErrorKind::NotFound},
        {"", CommErrorKind::NotFound},
        {"/dev/null", CommErrorKind::NotSerial},  // a character device, but no terminal
        {file, CommErrorKind::NotSerial},
        {dir.path().string(), CommErrorKind::NotSerial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CommFailure failure;
        EXPECT_EQ(openPosixCommDevice(c.path, &failure), nullptr);
        EXPECT_EQ(failure.kind, c.kind) << failure.message;
        EXPECT_NE(failure.message.find(c.path), std::string::npos) << failure.message;
    }
    EXPECT_EQ(openPosixCommDevice("/dev/quillon-no-such-port", nullptr), nullptr);
}

}  // namespace
}  // namespace platform
