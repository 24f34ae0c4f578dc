// The "sim:" port used from two threads, as the serial channel uses it: a reader
// blocked in waitEvent or waitInput while another thread writes, changes the event
// mask, or the device vanishes.
#include "sim_test_support.h"

#include <future>
#include <thread>

using namespace simtest;

namespace {

// Repeats `release` until the waiter has returned: the release may come before the
// waiter blocks, and must then be given again.  Each round sleeps, so no core spins.
template <class T, class F>
T releaseUntilDone(std::future<T>& waiter, F release) {
    while (waiter.wait_for(5ms) != std::future_status::ready) release();
    return waiter.get();
}

TEST(SimPortThreads, SetEventMaskReleasesAPendingWaitWithNoEvents) {
    SimPort p;
    ASSERT_TRUE(p.dev->setEventMask(platform::kEventRxChar));
    auto waiter = std::async(std::launch::async, [&] {
        uint32_t events = 0xFFFF;
        const bool ok = p.dev->waitEvent(events);
        return std::make_pair(ok, events);
    });
    const auto [ok, events] = releaseUntilDone(waiter, [&] { ASSERT_TRUE(p.dev->setEventMask(0)); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(events, 0u);
}

TEST(SimPortThreads, ReaderWakesForTheAnswerToAnotherThreadsWrite) {
    sim::Config cfg;
    cfg.paced = true;  // the answer arrives a little later than the write returns
    SimPort p(cfg);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    ASSERT_TRUE(p.dev->setEventMask(platform::kEventRxChar | platform::kEventTxEmpty));
    auto reader = std::async(std::launch::async, [&] {
        std::string got;
        while (got.empty() || got.back() != '\n') {
            uint32_t events = 0;
            if (!p.dev->waitEvent(events)) break;
            if (events & platform::kEventRxChar) {
                uint8_t buf[64];
                const int n = p.dev->read(buf, sizeof buf);
                if (n < 0) break;
                got.append(buf, buf + n);
            }
        }
        return got;
    });
    std::thread writer([&] { writeText(*p.dev, "S{10,3}"); });
    writer.join();
    EXPECT_EQ(reader.get(), "<Quillon Forte>\r\n");
}

TEST(SimPortThreads, WaitInputSeesBytesWrittenByAnotherThread) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    auto waiter = std::async(std::launch::async, [&] { return p.dev->waitInput(17, 10000ms); });
    std::thread writer([&] { writeText(*p.dev, "S{10,3}"); });
    writer.join();
    EXPECT_EQ(waiter.get(), 17u);
}

TEST(SimPortThreads, VanishingReleasesWaitersWithFailure) {
    SimPort p;
    ASSERT_TRUE(p.dev->setEventMask(platform::kEventRxChar));
    auto waiter = std::async(std::launch::async, [&] {
        uint32_t events = 0;
        return p.dev->waitEvent(events);
    });
    EXPECT_FALSE(releaseUntilDone(waiter, [&] { p.device().vanish(); }));
}

TEST(SimPortThreads, FaultsChangeWhileAnotherThreadTalks) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i) {
            sim::Faults f;
            f.firmwareSilent = i % 2;
            p.device().setFaults(f);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 50; ++i) {
        const std::string got = command(*p.dev, "S{10,3}");
        EXPECT_TRUE(got.empty() || got == "<Quillon Forte>\r\n") << got;
    }
    stop = true;
    flipper.join();
}

}  // namespace
