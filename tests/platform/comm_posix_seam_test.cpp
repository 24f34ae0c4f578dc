// The POSIX serial device meeting what a real line rarely shows on demand: signals
// in every system call, short reads and writes, modem lines, a slow output queue and
// failures, injected through the system-call seam into the real code paths (still
// over a pseudo-terminal, so the bytes are real).
#include "platform/comm/posix_comm_open.h"
#include "platform/comm/posix_sys.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sandbox.h"
#include "thread_cpu_time.h"

#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::PseudoTerminal;
using SteadyClock = std::chrono::steady_clock;

// Forwards to the system, disturbed as a test asks.  Safe for two threads.
class DisturbedSys : public PosixSys {
public:
    std::atomic<bool> interruptEveryOtherCall{false};
    std::atomic<bool> oneByteAtATime{false};
    std::atomic<int> calls{0};
    std::atomic<int> interrupted{0};

    // A device with modem lines: the status word the three modem ioctls work on.
    std::atomic<bool> emulateModemLines{false};
    // Once emulation is on, this word holds the TIOCM_ bits as the ioctl override keeps them.
    // Tests set it to choose the state the driver left and read it to see what the device did,
    // without asking the device itself.
    std::atomic<int> modemStatus{0};

    // Requests or calls that fail with the errno given.
    void failIoctl(unsigned long request, int error) {
        std::lock_guard lock(mutex_);
        // Assigning replaces an earlier errno for the same request, so a test can move from EINVAL
        // to EIO in one step. No method takes an ioctl failure out again; it lasts as long as this
        // object.
        ioctlFailures_[request] = error;
    }
    // The name must be the string the override hands to failing or disturb, such as "tcsetattr";
    // any other name has no effect. The failure repeats on every such call until healCall removes
    // it.
    void failCall(const std::string& name, int error) {
        std::lock_guard lock(mutex_);
        callFailures_[name] = error;
    }
    void healCall(const std::string& name) {
        std::lock_guard lock(mutex_);
        callFailures_.erase(name);
    }
    // What TIOCOUTQ answers, in turn; the last value stays.
    void setOutQueueAnswers(std::vector<int> answers) {
        std::lock_guard lock(mutex_);
        outQueueAnswers_ = std::move(answers);
    }

    // Counts descriptors that open and eventfd handed out and close has not yet taken back. Zero
    // after a close or a failed open shows that nothing leaked.
    std::size_t openDescriptors() {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

    int open(const char* path, int flags) override {
        if (disturb("open")) return -1;
        return track(PosixSys::open(path, flags));
    }
    int eventfd(unsigned int initial, int flags) override {
        if (failing("eventfd")) return -1;
        return track(PosixSys::eventfd(initial, flags));
    }
    int close(int fd) override {
        {
            std::lock_guard lock(mutex_);
            // Forgotten before the real close, because the kernel may hand the same number to
            // another thread the moment it is free. Erasing afterwards could drop the entry of
            // that newer descriptor.
            open_.erase(fd);
        }
        const int result = PosixSys::close(fd);
        // The injected failure comes after the real close, so the descriptor is gone even when the
        // caller sees -1. Asking last also keeps the errno set by failing from being overwritten
        // by the system call.
        if (failing("close")) return -1;
        return result;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        if (disturb("read")) return -1;
        // Asks the system for a single byte whatever the caller wanted, so 256 bytes take 256
        // calls. A count of 0 or 1 passes through unchanged.
        return PosixSys::read(fd, buffer, oneByteAtATime && count > 1 ? 1 : count);
    }
    ssize_t write(int fd, const void* data, std::size_t count) override {
        if (disturb("write")) return -1;
        return PosixSys::write(fd, data, oneByteAtATime && count > 1 ? 1 : count);
    }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        // An injected interruption returns at once without waiting, so the caller has to poll
        // again for whatever is left of its own time limit.
        if (disturb("poll")) return -1;
        return PosixSys::poll(fds, count, timeoutMs);
    }
    int tcgetattr(int fd, termios* attributes) override {
        if (disturb("tcgetattr")) return -1;
        return PosixSys::tcgetattr(fd, attributes);
    }
    int tcsetattr(int fd, int when, const termios* attributes) override {
        if (disturb("tcsetattr")) return -1;
        return PosixSys::tcsetattr(fd, when, attributes);
    }
    int tcflush(int fd, int queue) override {
        if (disturb("tcflush")) return -1;
        return PosixSys::tcflush(fd, queue);
    }
    int flock(int fd, int operation) override {
        if (disturb("flock")) return -1;
        return PosixSys::flock(fd, operation);
    }
    int fstat(int fd, struct stat* info) override {
        if (failing("fstat")) return -1;
        return PosixSys::fstat(fd, info);
    }
    // The kernel's lock table as the test sets it.
    void setLockTable(std::string table) {
        std::lock_guard lock(mutex_);
        lockTable_ = std::move(table);
    }
    std::string lockTable() override {
        std::lock_guard lock(mutex_);
        return lockTable_ ? *lockTable_ : PosixSys::lockTable();
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        // Must run before the lock below is taken: disturb calls failing, which locks the same
        // non-recursive mutex.
        if (disturb("ioctl")) return -1;
        {
            std::lock_guard lock(mutex_);
            // Injected failures are looked up ahead of both emulations, so a failing TIOCMBIS
            // leaves modemStatus as it was.
            if (auto it = ioctlFailures_.find(request); it != ioctlFailures_.end()) {
                errno = it->second;
                return -1;
            }
            if (request == TIOCOUTQ && !outQueueAnswers_.empty()) {
                *static_cast<int*>(arg) = outQueueAnswers_.front();
                // The last answer is never removed. With {5, 5, 3, 0} the calls see 5, 5, 3, 0 and
                // then 0 for good; with {7} they see 7 each time.
                if (outQueueAnswers_.size() > 1) outQueueAnswers_.erase(outQueueAnswers_.begin());
                return 0;
            }
        }
        // TIOCMBIS and TIOCMBIC touch only the bits passed in. With DTR on, TIOCMBIS with RTS
        // gives both lines, and TIOCMBIC with DTR then leaves RTS alone.
        if (emulateModemLines && (request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC)) {
            const int bits = *static_cast<int*>(arg);
            if (request == TIOCMGET) *static_cast<int*>(arg) = modemStatus;
            if (request == TIOCMBIS) modemStatus |= bits;
            if (request == TIOCMBIC) modemStatus &= ~bits;
            return 0;
        }
        return PosixSys::ioctl(fd, request, arg);
    }

private:
    // Until a test sets a table, lockTable answers with the system's real one.
    std::optional<std::string> lockTable_;
    // Looks the call up in the injected failures and, if found, sets errno as the real call would.
    // Calls that use this directly rather than disturb can fail but are never interrupted.
    bool failing(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto it = callFailures_.find(name);
        if (it == callFailures_.end()) return false;
        errno = it->second;
        return true;
    }
    // True (errno set) when this call is to fail: an injected failure, or every
    // other call interrupted by a signal (only calls that can block are, as a
    // signal can interrupt only those).
    bool disturb(const std::string& name) {
        if (failing(name)) return true;
        // The counter moves only while interruptions are on, and all kinds of call share it. Call
        // 0 is interrupted, call 1 goes through, call 2 is interrupted, so on a single thread an
        // immediate retry always gets past.
        if (interruptEveryOtherCall && (calls++ % 2 == 0)) {
            ++interrupted;
            errno = EINTR;
            return true;
        }
        return false;
    }
    // Records a descriptor that was really opened and passes the result on. A failed open returns
    // a negative number, which is not recorded, so it cannot count as a leak.
    int track(int fd) {
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            open_.insert(fd);
        }
        return fd;
    }

    std::mutex mutex_;
    std::map<unsigned long, int> ioctlFailures_;
    std::map<std::string, int> callFailures_;
    std::vector<int> outQueueAnswers_;
    std::set<int> open_;
};

class SeamTest : public ::testing::Test {
protected:
    std::unique_ptr<CommDevice> open() {
        CommFailure failure;
        auto device = openPosixCommDevice(pty.slavePath(), &failure);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers therefore check for null themselves before they use the device.
        EXPECT_NE(device, nullptr) << failure.message;
        return device;
    }

    // Bytes both ways, a purge and a line change: the device's everyday work.
    void exchangeBytes(CommDevice& device) {
        ASSERT_TRUE(device.setLineSettings({9600, 8, Parity::Even, StopBits::One, true, true}));
        const auto bytes = test_support::allByteValues();
        pty.send(bytes);
        ASSERT_EQ(device.waitInput(bytes.size(), 5s), bytes.size());
        QueueStatus status;
        ASSERT_TRUE(device.clearError(&status));
        EXPECT_EQ(status.inQueue, bytes.size());
        std::vector<uint8_t> got(300);
        // One read call has to deliver everything that was waiting, even when the seam yields a
        // byte per system call, so the device must go on reading until the queue is empty or the
        // buffer full.
        got.resize(static_cast<std::size_t>(device.read(got.data(), got.size())));
        EXPECT_EQ(got, bytes);

        ASSERT_EQ(device.write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
        EXPECT_EQ(pty.receive(bytes.size()), bytes);
        // Nothing more may arrive: a write that was interrupted or cut short and then repeated
        // from the wrong place would show up here as extra bytes.
        EXPECT_TRUE(pty.receive(1, 20ms).empty());

        pty.send({1, 2, 3});
        // The bytes must have reached the queue before the purge. Any that came in after it would
        // be counted by clearError and fail the check for an empty queue.
        ASSERT_EQ(device.waitInput(3, 5s), 3u);
        ASSERT_TRUE(device.purge(kPurgeRxAbort | kPurgeRxClear | kPurgeTxAbort | kPurgeTxClear));
        ASSERT_TRUE(device.clearError(&status));
        EXPECT_EQ(status.inQueue, 0u);
        EXPECT_TRUE(device.waitOutputDrained(1s));
    }

    PseudoTerminal pty;
    DisturbedSys sys;
    // Declared after sys, so that sys is built before it and destroyed after it. The devices live
    // in the test bodies and are gone before either of them.
    ScopedPosixSys installed{sys};
};

TEST_F(SeamTest, SignalsDuringSystemCallsAreRetriedWithoutLosingBytes) {
    // Switched on before the open, so the calls made while opening are interrupted too.
    sys.interruptEveryOtherCall = true;
    auto device = open();
    ASSERT_NE(device, nullptr);
    exchangeBytes(*device);
    // Proves that the interruptions really happened; without it the test would also pass if the
    // device never went through the seam.
    EXPECT_GT(sys.interrupted.load(), 10);
}

TEST_F(SeamTest, ShortReadsAndWritesLoseNoBytes) {
    sys.oneByteAtATime = true;
    auto device = open();
    ASSERT_NE(device, nullptr);
    exchangeBytes(*device);
}

TEST_F(SeamTest, ModemLinesFollowEachLineChangeAtOnce) {
    sys.emulateModemLines = true;
    sys.modemStatus = TIOCM_DTR;  // as the driver left them: DTR on, RTS off
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->hasModemLines());
    LineSettings settings;
    ASSERT_TRUE(device->getLineSettings(settings));
    EXPECT_TRUE(settings.dtr);
    EXPECT_FALSE(settings.rts);

    // The loader's entry: each step changes one line, and the line must follow at once.
    const std::pair<bool, bool> steps[] = {{true, true},  {false, true}, {false, false},
                                           {false, true}, {true, true},  {true, false}};
    // The table starts from DTR on and RTS off, so the first step raises RTS alone. Then DTR
    // drops, RTS drops, RTS rises, DTR rises and RTS drops, which covers both directions of each
    // line.
    for (auto [dtr, rts] : steps) {
        settings.dtr = dtr;
        settings.rts = rts;
        ASSERT_TRUE(device->setLineSettings(settings));
        EXPECT_EQ((sys.modemStatus & TIOCM_DTR) != 0, dtr);
        EXPECT_EQ((sys.modemStatus & TIOCM_RTS) != 0, rts);
    }
}

TEST_F(SeamTest, ModemLineFailuresCountOnlyWhenTheDeviceHasTheLines) {
    // The status word starts at 0 with both lines off, so settings that ask for DTR and RTS need
    // TIOCMBIS, the request made to fail below.
    sys.emulateModemLines = true;
    auto device = open();
    ASSERT_NE(device, nullptr);
    LineSettings settings{9600, 8, Parity::Even, StopBits::One, true, true};

    sys.failIoctl(TIOCMBIS, EINVAL);  // an adapter without the lines
    EXPECT_TRUE(device->setLineSettings(settings));

    sys.failIoctl(TIOCMBIS, EIO);  // the adapter was pulled out
    EXPECT_FALSE(device->setLineSettings(settings));
}

TEST_F(SeamTest, FailuresOfTheDriverAreReported) {
    auto device = open();
    ASSERT_NE(device, nullptr);
    const LineSettings before{115200, 8, Parity::None, StopBits::One, true, true};
    ASSERT_TRUE(device->setLineSettings(before));

    // Failures in this test are not healed but pile up, so each later step runs with the earlier
    // ones still in force.
    sys.failCall("tcsetattr", EIO);
    EXPECT_FALSE(device->setLineSettings({9600, 8, Parity::Even, StopBits::One, true, true}));
    LineSettings back;
    ASSERT_TRUE(device->getLineSettings(back));
    EXPECT_EQ(back, before) << "settings that were not applied must not be reported";

    sys.failIoctl(FIONREAD, EIO);
    // The failure must be reported even though the caller passes no status to fill in.
    EXPECT_FALSE(device->clearError(nullptr));
    sys.failCall("tcflush", EIO);
    EXPECT_FALSE(device->purge(kPurgeRxClear));
    sys.failCall("poll", ENOMEM);
    const auto start = SteadyClock::now();
    // The limit of 30 s is far above the 10 s allowed below. A wait that ignored the failing poll
    // and ran to its limit would return 0 as well, and only the elapsed time tells the two apart.
    EXPECT_EQ(device->waitInput(1, 30s), 0u);
    uint32_t events = 0;
    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    EXPECT_FALSE(device->waitEvent(events));
    EXPECT_LT(SteadyClock::now() - start, 10s) << "a failing poll must end the waits";

    sys.failCall("close", EIO);
    EXPECT_FALSE(device->close());
    EXPECT_EQ(sys.openDescriptors(), 0u) << "the descriptors are released all the same";
}

TEST_F(SeamTest, OutputDrainFollowsTheDriverQueue) {
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->setLineSettings({115200, 8, Parity::None, StopBits::One, true, true}));

    // The queue reads 5 for the first two requests, then falls to 3 and 0. The 0 stays, so the
    // drain wait can end however often it asks.
    sys.setOutQueueAnswers({5, 5, 3, 0});
    QueueStatus status;
    ASSERT_TRUE(device->clearError(&status));
    EXPECT_EQ(status.outQueue, 5u);
    EXPECT_TRUE(device->waitOutputDrained(5s));

    sys.setOutQueueAnswers({7});  // the line never sends them
    const auto start = SteadyClock::now();
    const auto cpuBefore = test::threadCpuTime();
    // The queue never leaves 7, so the wait must use up its whole 200 ms and report failure. The
    // processor time is checked too, because a busy loop would pass the other two checks.
    EXPECT_FALSE(device->waitOutputDrained(200ms));
    EXPECT_LT(test::threadCpuTime() - cpuBefore, test::kMaxCpuOfAWait) << "the wait spun";
    EXPECT_GE(SteadyClock::now() - start, 200ms);
}

// A line of the kernel's lock table for `path`: an flock of another process.
std::string flockLineFor(const std::string& path, const char* prefix = "") {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    char line[128];
    std::snprintf(line, sizeof line, "7: %sFLOCK  ADVISORY  WRITE 4242 %02x:%02x:%llu 0 EOF\n", prefix,
                  major(info.st_dev), minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
    return line;
}

TEST_F(SeamTest, TheLastSystemErrorIsKeptWithItsText) {
    auto device = open();
    ASSERT_NE(device, nullptr);
    exchangeBytes(*device);
    EXPECT_EQ(device->lastSysError().code, 0) << "an empty queue and a short call are no failures";

    // Each a different error, so that a stale one cannot pass for the latest.
    struct Case {
        std::string call;
        int error;
        std::function<bool(CommDevice&)> fails;
    };
    // The close comes last because the other calls need an open device.
    const Case cases[] = {
        {"tcsetattr", EIO, [](CommDevice& d) { return !d.setLineSettings({2400, 8, Parity::None, StopBits::One, true, true}); }},
        {"tcflush", ENXIO, [](CommDevice& d) { return !d.purge(kPurgeTxClear); }},
        {"write", EPIPE, [](CommDevice& d) {
             const uint8_t byte = 0x80;
             return d.write(&byte, 1) < 0;
         }},
        {"read", EBADF, [](CommDevice& d) {
             uint8_t byte = 0;
             return d.read(&byte, 1) < 0;
         }},
        {"poll", ENOMEM, [](CommDevice& d) { return d.waitInput(1, 30s) == 0; }},
        {"close", ENOSPC, [](CommDevice& d) { return !d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        sys.failCall(c.call, c.error);
        EXPECT_TRUE(c.fails(*device));
        // Healed before the error is read back, so lastSysError must answer from what the device
        // stored, and the next case meets only its own failure.
        sys.healCall(c.call);
        const CommSysError last = device->lastSysError();
        EXPECT_EQ(last.code, c.error);
        EXPECT_EQ(last.text, std::strerror(c.error));
    }
}

TEST(SeamOpen, SystemErrorsMapToTheirKindWithTheSystemText) {
    PseudoTerminal pty;
    test_support::TempDir dir{"platform"};
    const auto plainFile = dir.write("port", "").string();

    struct Case {
        std::string call;
        int error;
        CommErrorKind kind;
        std::string mentions;  // besides the path
    };
    const Case cases[] = {
        {"open", ENOENT, CommErrorKind::NotFound, "No such file"},
        {"open", ENXIO, CommErrorKind::NotFound, ""},
        {"open", ENODEV, CommErrorKind::NotFound, ""},
        {"open", EACCES, CommErrorKind::AccessDenied, "the device is yours and you may read and write it"},
        {"open", EPERM, CommErrorKind::AccessDenied, "the device is yours and you may read and write it"},
        {"open", EBUSY, CommErrorKind::Busy, "in use by another program"},
        {"open", EIO, CommErrorKind::Failed, "Input/output error"},
        {"flock", EWOULDBLOCK, CommErrorKind::Busy, "in use by another program"},
        {"flock", ENOLCK, CommErrorKind::Failed, ""},
        {"fstat", EIO, CommErrorKind::Failed, ""},
        {"tcgetattr", ENOTTY, CommErrorKind::NotSerial, ""},
        {"tcgetattr", EIO, CommErrorKind::Failed, ""},
        {"tcsetattr", EIO, CommErrorKind::Failed, ""},
        {"eventfd", EMFILE, CommErrorKind::Failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + " " + std::to_string(c.error));
        // A new seam for each case, so neither injected failures nor recorded descriptors carry
        // over to the next.
        DisturbedSys sys;
        ScopedPosixSys installed(sys);
        sys.failCall(c.call, c.error);
        sys.setLockTable(flockLineFor(pty.slavePath()));  // a program holds the port
        // The permission hint follows the file's facts: a file of ours that we may read
        // and write is refused for another reason than a group.
        const std::string path = c.kind == CommErrorKind::AccessDenied ? plainFile : pty.slavePath();
        CommFailure failure;
        EXPECT_EQ(openPosixCommDevice(path, &failure), nullptr);
        EXPECT_EQ(failure.kind, c.kind) << failure.message;
        // The errno of the failing call must survive the clean-up that follows it, since closing
        // the descriptor could change errno.
        EXPECT_EQ(failure.sysError, c.error);
        EXPECT_NE(failure.message.find(path), std::string::npos) << failure.message;
        EXPECT_NE(failure.message.find(c.mentions), std::string::npos) << failure.message;
        // This matters for the calls that come after a successful open, such as flock or
        // tcgetattr: the descriptor exists by then and has to be closed on the way out.
        EXPECT_EQ(sys.openDescriptors(), 0u) << "a failed open must not leak a descriptor";
    }
}

// The terminal refuses the open (EBUSY: its exclusive mode) although nothing holds
// our lock: a killed run left it so, and the message says that rather than "in use".
TEST(SeamOpen, AnExclusiveModeThatNothingHoldsIsSaidPlainly) {
    PseudoTerminal pty;
    const std::string path = pty.slavePath();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const struct {
        const char* what;
        std::string table;
        CommErrorKind kind;
        const char* mentions;
    } cases[] = {
        {"another program holds the lock", "1: POSIX  ADVISORY  WRITE 1 00:19:5 0 EOF\n" + flockLineFor(path),
         CommErrorKind::Busy, "in use by another program"},
        {"no lock on the port", "1: POSIX  ADVISORY  WRITE 1 00:19:5 0 EOF\n", CommErrorKind::Failed,
         "no Quillon program holds it"},
        {"only a waiter for the lock", flockLineFor(path, "-> "), CommErrorKind::Failed,
         "no Quillon program holds it"},
        {"the lock table cannot be read", "", CommErrorKind::Busy, "in use by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisturbedSys sys;
        ScopedPosixSys installed(sys);
        // The seam refuses before the real open is tried, so the pseudo-terminal need not be put
        // into exclusive mode.
        sys.failCall("open", EBUSY);
        sys.setLockTable(c.table);
        CommFailure failure;
        EXPECT_EQ(openPosixCommDevice(path, &failure), nullptr);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_NE(failure.message.find(path), std::string::npos) << failure.message;
        EXPECT_NE(failure.message.find(c.mentions), std::string::npos) << failure.message;
    }
}

}  // namespace
}  // namespace platform
