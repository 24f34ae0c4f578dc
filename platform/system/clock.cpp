/*
 * Sends pauses and tick reads through one swappable clock pointer; both clocks read ticks from the
 * same monotonic source, so scaling changes sleeps, not measured time.
 */
#include "platform/system/clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};

// The cast keeps the low 32 bits, so the count wraps about every 49.7 days.
uint32_t steadyMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

void SystemClock::sleepMs(uint32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t SystemClock::tickCountMs() { return steadyMs(); }

ScaledClock::ScaledClock(double factor, uint32_t minimumUs)
    : factor_(factor), minimumUs_(minimumUs) {}

void ScaledClock::sleepMs(uint32_t ms) {
    requestedMs_ += ms;
    if (ms == 0) return;
    auto us = static_cast<uint64_t>(static_cast<double>(ms) * 1000.0 * factor_);
    // With factor 0.001 and the default minimum, 10 ms becomes 10 us and is raised to 50.
    if (us < minimumUs_) us = minimumUs_;
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

uint32_t ScaledClock::tickCountMs() { return steadyMs(); }

Clock& clock() { return *g_clock.load(std::memory_order_acquire); }

void setClock(Clock* c) {
    g_clock.store(c ? c : &g_systemClock, std::memory_order_release);
}

}  // namespace platform
