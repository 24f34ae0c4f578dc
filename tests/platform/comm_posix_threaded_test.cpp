// The POSIX serial device used from two threads the way the serial channel uses it:
// a reader thread that waits for events and reads while the consumer writes, purges
// and finally clears the event mask to stop the reader.
#include "platform/comm/posix_comm_open.h"
#include "tests/support/pseudo_terminal.h"
#include "thread_cpu_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::PseudoTerminal;
using SteadyClock = std::chrono::steady_clock;

class ThreadedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CommFailure failure;
        device = openPosixCommDevice(pty.slavePath(), &failure);
        ASSERT_NE(device, nullptr) << failure.message;
    }

    PseudoTerminal pty;
    std::unique_ptr<CommDevice> device;
};

TEST_F(ThreadedDeviceTest, ClearingTheEventMaskReleasesAPendingWaitPromptly) {
    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    std::promise<void> waiting;
    std::promise<SteadyClock::time_point> returned;
    uint32_t events = 99;
    bool result = false;
    std::thread reader([&] {
        waiting.set_value();
        result = device->waitEvent(events);
        returned.set_value(SteadyClock::now());
    });
    waiting.get_future().wait();
    auto returnedAt = returned.get_future();
    EXPECT_EQ(returnedAt.wait_for(100ms), std::future_status::timeout)
        << "the wait returned with no byte and no mask change";

    const auto released = SteadyClock::now();
    ASSERT_TRUE(device->setEventMask(0));
    ASSERT_EQ(returnedAt.wait_for(10s), std::future_status::ready);
    EXPECT_LT(returnedAt.get() - released, 100ms);
    reader.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(events, 0u);
}

TEST_F(ThreadedDeviceTest, EventWaitBlocksWithoutSpinningAfterEarlierMaskChanges) {
    // Mask changes with no wait pending leave a wake-up behind; the next wait must
    // take it and go on blocking until the next change, neither returning early nor
    // spinning.
    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    std::promise<void> waiting;
    std::chrono::nanoseconds cpu{};
    SteadyClock::time_point returnedAt;
    std::thread reader([&] {
        waiting.set_value();
        const auto before = test::threadCpuTime();
        uint32_t events = 0;
        device->waitEvent(events);
        cpu = test::threadCpuTime() - before;
        returnedAt = SteadyClock::now();
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(200ms);
    const auto released = SteadyClock::now();
    ASSERT_TRUE(device->setEventMask(0));
    reader.join();
    EXPECT_GE(returnedAt, released) << "the wait returned before the mask changed";
    EXPECT_LT(cpu, test::kMaxCpuOfAWait) << "the wait spun";
}

TEST_F(ThreadedDeviceTest, StoppingAReaderNeverHangsWhateverTheTiming) {
    // The channel's close: the stop flag goes down, then the mask is cleared.  The
    // reader may be anywhere in its loop when that happens, even just before it
    // starts its wait; it must end every time.
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(device->setEventMask(kEventRxChar));
        std::atomic<bool> running{true};
        std::thread reader([&] {
            uint32_t events = 0;
            while (running.load()) {
                if (!device->waitEvent(events)) break;
                uint8_t chunk[64];
                while (device->read(chunk, sizeof chunk) > 0) {
                }
            }
        });
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
        running = false;
        ASSERT_TRUE(device->setEventMask(0));
        reader.join();
    }
}

TEST_F(ThreadedDeviceTest, WaitInputWakesForBytesSentWhileItWaits) {
    std::thread farEnd([&] {
        pty.send({1, 2});
        std::this_thread::sleep_for(20ms);
        pty.send({3, 4});
    });
    const auto start = SteadyClock::now();
    EXPECT_EQ(device->waitInput(4, 30s), 4u);
    EXPECT_LT(SteadyClock::now() - start, 10s);
    farEnd.join();
}

TEST_F(ThreadedDeviceTest, ReaderAndConsumerShareTheDeviceWithoutLosingBytes) {
    // A reader thread collects everything the far end sends while this thread sends
    // through the device in the other direction and asks for the queue counts.
    constexpr std::size_t kCount = 20000;
    std::vector<uint8_t> incoming(kCount);
    for (std::size_t i = 0; i < kCount; ++i) incoming[i] = static_cast<uint8_t>(i * 7 + 3);

    ASSERT_TRUE(device->setEventMask(kEventRxChar));
    std::atomic<bool> running{true};
    std::atomic<std::size_t> receivedCount{0};
    std::vector<uint8_t> received;  // the reader's until it is joined
    std::thread reader([&] {
        uint32_t events = 0;
        while (running.load() && device->waitEvent(events)) {
            if (!(events & kEventRxChar)) continue;
            uint8_t chunk[128];
            int n;
            while ((n = device->read(chunk, sizeof chunk)) > 0) {
                received.insert(received.end(), chunk, chunk + n);
                receivedCount = received.size();
            }
        }
    });
    std::thread farEnd([&] {
        for (std::size_t at = 0; at < kCount; at += 1000)
            pty.send(std::vector<uint8_t>(incoming.begin() + static_cast<std::ptrdiff_t>(at),
                                          incoming.begin() + static_cast<std::ptrdiff_t>(at + 1000)));
    });

    std::vector<uint8_t> outgoing(kCount, 0xA5);
    std::size_t sent = 0;
    std::vector<uint8_t> echoed;
    const auto deadline = SteadyClock::now() + 30s;
    while ((sent < kCount || echoed.size() < kCount) && SteadyClock::now() < deadline) {
        if (sent < kCount) {
            const int n = device->write(outgoing.data() + sent, std::min<std::size_t>(500, kCount - sent));
            ASSERT_GE(n, 0);
            sent += static_cast<std::size_t>(n);
            ASSERT_TRUE(device->clearError(nullptr));
        }
        const auto got = pty.receive(kCount - echoed.size(), 1ms);
        echoed.insert(echoed.end(), got.begin(), got.end());
    }
    farEnd.join();
    EXPECT_EQ(echoed, outgoing);

    // Let the reader take the rest, then stop it as the channel does.
    while (receivedCount.load() < kCount && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    running = false;
    ASSERT_TRUE(device->setEventMask(0));
    reader.join();
    EXPECT_EQ(received, incoming);
}

}  // namespace
}  // namespace platform
