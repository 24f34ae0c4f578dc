// The Windows communications port for real: a COM name that Wine links to a
// pseudo-terminal whose other end echoes every byte (the test's CMake entry starts
// that peer and makes the link).  Data both ways with the counts, purges, the waits
// and their release, exclusive use, and the modem lines a pseudo-terminal lacks.
#include "platform/comm/comm.h"
#include "tests/platform/thread_cpu_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#ifndef QUILLON_LOOPBACK_PORT
#error "QUILLON_LOOPBACK_PORT names the COM port that the echoing peer serves"
#endif

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than any of these steps takes; only a wait that never ends exceeds it.
constexpr auto kPatience = 5s;
// A wait released by another thread must end well within this: a behaviour bound,
// generous so that a busy machine does not fail it.
constexpr auto kPromptRelease = 2s;

class Win32Comm : public ::testing::Test {
protected:
    void SetUp() override {
        CommFailure failure;
        device = openCommDevice(QUILLON_LOOPBACK_PORT, &failure);
        ASSERT_NE(device, nullptr) << failure.message;
        LineSettings settings;
        settings.baudRate = 115200;
        ASSERT_TRUE(device->setLineSettings(settings)) << device->lastSysError().text;
        ASSERT_TRUE(device->purge(kPurgeRxClear | kPurgeTxClear));
    }
    void TearDown() override {
        if (device) device->close();
    }

    // Writes `bytes` and waits until their echo is queued.
    void writeAndAwaitEcho(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(device->write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()))
            << device->lastSysError().text;
        ASSERT_EQ(device->waitInput(bytes.size(), kPatience), bytes.size());
    }

    std::unique_ptr<CommDevice> device;
};

TEST_F(Win32Comm, EveryByteValueGoesOutAndComesBackAtEachLineFormat) {
    const LineSettings formats[] = {
        {115200, 8, Parity::None, StopBits::One, true, true},
        // The loader's line: even parity must pass the bytes unchanged (no parity
        // marks, no 0xFF doubled).
        {9600, 8, Parity::Even, StopBits::One, true, true},
        {19200, 8, Parity::Odd, StopBits::Two, false, false},
    };
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    for (const auto& format : formats) {
        SCOPED_TRACE(format.baudRate);
        ASSERT_TRUE(device->setLineSettings(format)) << device->lastSysError().text;
        LineSettings back;
        ASSERT_TRUE(device->getLineSettings(back));
        EXPECT_EQ(back, format);

        writeAndAwaitEcho(all);
        QueueStatus status;
        ASSERT_TRUE(device->clearError(&status));
        EXPECT_EQ(status.inQueue, all.size());
        EXPECT_EQ(status.outQueue, 0u);

        // Reads take what is queued and never more: the first call part, the rest
        // after, nothing once empty.
        std::vector<uint8_t> got(all.size() + 10);
        ASSERT_EQ(device->read(got.data(), 100), 100);
        ASSERT_EQ(device->read(got.data() + 100, got.size() - 100), 156);
        EXPECT_EQ(device->read(got.data(), got.size()), 0);
        got.resize(all.size());
        EXPECT_EQ(got, all);
    }
}

TEST_F(Win32Comm, PurgeEmptiesTheInputQueue) {
    writeAndAwaitEcho({1, 2, 3, 4});
    // A wait for more than came has taken the bytes out of the driver's queue; the
    // purge must empty that as well.
    EXPECT_EQ(device->waitInput(5, 50ms), 4u);
    ASSERT_TRUE(device->purge(kPurgeRxAbort | kPurgeRxClear));
    QueueStatus status;
    ASSERT_TRUE(device->clearError(&status));
    EXPECT_EQ(status.inQueue, 0u);
    uint8_t byte = 0;
    EXPECT_EQ(device->read(&byte, 1), 0);
    // The port goes on working after the purge.
    writeAndAwaitEcho({5});
    ASSERT_EQ(device->read(&byte, 1), 1);
    EXPECT_EQ(byte, 5);
}

TEST_F(Win32Comm, WaitInputReturnsWhatCameWhenTheTimeIsUpWithoutSpinning) {
    // Nothing comes, then two bytes of three: each wait ends at its deadline with what
    // is queued, having used next to no processor time, however often the driver
    // wakes it (with an empty mask, or for bytes that were there already).
    for (const std::size_t queued : {0u, 2u}) {
        SCOPED_TRACE(queued);
        if (queued) writeAndAwaitEcho({7, 8});
        const auto cpuBefore = test::threadCpuTime();
        const auto wallBefore = Clock::now();
        EXPECT_EQ(device->waitInput(3, 300ms), queued);
        EXPECT_GE(Clock::now() - wallBefore, 300ms);
        EXPECT_LE(test::threadCpuTime() - cpuBefore, test::kMaxCpuOfAWait);
    }
    // The two bytes are still counted and read, in order, after the waits.
    QueueStatus status;
    ASSERT_TRUE(device->clearError(&status));
    EXPECT_EQ(status.inQueue, 2u);
    uint8_t got[3] = {};
    ASSERT_EQ(device->read(got, 3), 2);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], 8);
    EXPECT_TRUE(device->waitOutputDrained(kPatience));
}

TEST_F(Win32Comm, WaitEventReportsReceivedBytesAndIsReleasedByAMaskChangeOrClose) {
    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    // Bytes arriving while the wait is pending end it with kEventRxChar.
    auto arrived = std::async(std::launch::async, [&] {
        uint32_t events = 0;
        const bool ok = device->waitEvent(events);
        return ok ? events : 0xFFFFFFFFu;
    });
    std::this_thread::sleep_for(50ms);
    const uint8_t byte = 0x42;
    ASSERT_EQ(device->write(&byte, 1), 1);
    ASSERT_EQ(arrived.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(arrived.get(), kEventRxChar);
    ASSERT_TRUE(device->purge(kPurgeRxClear));

    // Nothing arrives: a mask change from another thread, then close(), end the wait.
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close" : "mask change");
        std::atomic<bool> started{false};
        struct Outcome {
            bool ok;
            uint32_t events;
            std::chrono::nanoseconds cpu;  // of the waiting thread, while it waited
        };
        auto released = std::async(std::launch::async, [&] {
            uint32_t events = 0xFF;
            started = true;
            const auto cpuBefore = test::threadCpuTime();
            const bool ok = device->waitEvent(events);
            return Outcome{ok, events, test::threadCpuTime() - cpuBefore};
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(100ms);  // let it block
        ASSERT_EQ(released.wait_for(0ms), std::future_status::timeout) << "ended with no cause";
        const auto since = Clock::now();
        if (byClose)
            device->close();
        else
            ASSERT_TRUE(device->setEventMask(kEventRxChar));
        ASSERT_EQ(released.wait_for(kPromptRelease), std::future_status::ready);
        EXPECT_LT(Clock::now() - since, kPromptRelease);
        const Outcome outcome = released.get();
        EXPECT_EQ(outcome.ok, !byClose);  // released with no events; a closed device fails
        EXPECT_EQ(outcome.events, 0u);
        EXPECT_LE(outcome.cpu, test::kMaxCpuOfAWait);  // it blocked, it did not spin
    }
    device.reset();
}

TEST_F(Win32Comm, EchoedBytesKeepTheirOrderWhileAnotherThreadWaits) {
    // Two threads on one port.  As the channel runs: a reader thread waits for bytes
    // and takes them while the writer writes one byte at a time and looks at the
    // counts after each, as the loader client does.  And the other way round: one
    // thread only waits, so that a wait keeps a read pending, while the writer takes
    // the bytes.  The byte a pending wait took must keep its place either way.
    constexpr std::size_t kCount = 1000;
    std::vector<uint8_t> sent(kCount);
    for (std::size_t i = 0; i < kCount; ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (const bool readerTakes : {true, false}) {
        SCOPED_TRACE(readerTakes ? "the reader takes" : "the writer takes");
        ASSERT_TRUE(device->setEventMask(kEventRxChar));
        std::atomic<bool> stop{false};
        std::vector<uint8_t> got;
        auto take = [&] {
            uint8_t piece[64];
            for (int n; (n = device->read(piece, sizeof piece)) > 0;)
                got.insert(got.end(), piece, piece + n);
        };
        auto other = std::async(std::launch::async, [&] {
            while (!stop) {
                if (readerTakes) {
                    if (got.size() >= kCount) return;  // only this thread touches it
                    uint32_t events = 0;
                    if (!device->waitEvent(events)) return;
                    take();
                } else {
                    device->waitInput(kCount + 1, 20ms);
                }
            }
        });
        for (std::size_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(device->write(&sent[i], 1), 1);
            QueueStatus status;
            ASSERT_TRUE(device->clearError(&status));
            if (!readerTakes) take();
        }
        if (!readerTakes) {
            const auto deadline = Clock::now() + kPatience;
            while (got.size() < kCount && Clock::now() < deadline) {
                device->waitInput(1, 50ms);
                take();
            }
            stop = true;
        }
        if (other.wait_for(kPatience) != std::future_status::ready) {
            stop = true;
            device->setEventMask(kEventRxChar);  // releases the reader
        }
        other.get();
        EXPECT_EQ(got, sent);
    }
}

TEST_F(Win32Comm, ASecondOpenerIsRefusedAsBusyUntilTheFirstCloses) {
    CommFailure failure;
    EXPECT_EQ(openCommDevice(QUILLON_LOOPBACK_PORT, &failure), nullptr);
    EXPECT_EQ(failure.kind, CommErrorKind::Busy) << failure.message;
    EXPECT_NE(failure.sysError, 0);
    EXPECT_NE(failure.message.find(QUILLON_LOOPBACK_PORT), std::string::npos) << failure.message;

    ASSERT_TRUE(device->close());
    EXPECT_FALSE(device->close());  // once only
    device = openCommDevice(QUILLON_LOOPBACK_PORT, &failure);
    EXPECT_NE(device, nullptr) << failure.message;
}

TEST_F(Win32Comm, ModemLineChangesOnAPseudoTerminalAreAcceptedAsNoOps) {
    EXPECT_FALSE(device->hasModemLines());
    LineSettings settings;
    ASSERT_TRUE(device->getLineSettings(settings));
    // The loader's entry sequence pulses both lines; each step must succeed.
    for (const auto& [dtr, rts] : {std::pair{true, true}, {false, true}, {false, false},
                                   {true, false}, {true, true}}) {
        settings.dtr = dtr;
        settings.rts = rts;
        ASSERT_TRUE(device->setLineSettings(settings)) << device->lastSysError().text;
        LineSettings back;
        ASSERT_TRUE(device->getLineSettings(back));
        EXPECT_EQ(back, settings);
    }
    writeAndAwaitEcho({0x80});
}

TEST_F(Win32Comm, TimeoutsAndQueueSizesAreKeptByTheDevice) {
    EXPECT_TRUE(device->setQueueSizes(4096, 4096)) << device->lastSysError().text;
    const Timeouts set{10, 20, 30, 40, 50};
    ASSERT_TRUE(device->setTimeouts(set)) << device->lastSysError().text;
    Timeouts back;
    ASSERT_TRUE(device->getTimeouts(back));
    EXPECT_EQ(back, set);
    // Reads still take only what is queued, whatever the time-outs say.
    ASSERT_TRUE(device->setTimeouts(Timeouts{}));
    uint8_t byte = 0;
    const auto before = Clock::now();
    EXPECT_EQ(device->read(&byte, 1), 0);
    EXPECT_LT(Clock::now() - before, kPromptRelease);
}

}  // namespace
}  // namespace platform
