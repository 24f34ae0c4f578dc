// The Windows communications port for real: a COM name that Wine links to a
// pseudo-terminal whose other end echoes every byte (the test's CMake entry starts
// that peer and makes the link).  Data both ways with the counts, purges, the waits
// and their release, exclusive use, and the modem lines a pseudo-terminal lacks.
#include "platform/comm.h"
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
    // Nothing comes: the wait ends at its deadline having used next to no processor
    // time, however often the driver wakes it with an empty mask.
    const auto cpuBefore = test::threadCpuTime();
    const auto wallBefore = Clock::now();
    EXPECT_EQ(device->waitInput(1, 300ms), 0u);
    EXPECT_GE(Clock::now() - wallBefore, 300ms);
    EXPECT_LE(test::threadCpuTime() - cpuBefore, test::kMaxCpuOfAWait);

    // Two bytes of three: the wait ends at its deadline with the two.
    writeAndAwaitEcho({7, 8});
    EXPECT_EQ(device->waitInput(3, 100ms), 2u);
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
        auto released = std::async(std::launch::async, [&] {
            uint32_t events = 0xFF;
            started = true;
            const bool ok = device->waitEvent(events);
            return std::pair{ok, events};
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
        const auto [ok, events] = released.get();
        EXPECT_EQ(ok, !byClose);  // released with no events; a closed device fails
        EXPECT_EQ(events, 0u);
    }
    device.reset();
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
