// Deadlines of the serial devices' waits: a time-out turned into a point on the
// steady clock once, when a call starts, so that a wait woken early and resumed
// never waits longer in all than it was asked to; and the time left, rounded up so
// that a wait never ends early.  The termios and the Windows devices both use them.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// The moment `timeout` from now: now itself for a time-out of 0 or less, and the
// farthest point of the clock (SteadyClock::time_point::max()) for a time-out so long
// that it would overflow the clock.
inline SteadyClock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
    const auto now = SteadyClock::now();
    if (timeout <= std::chrono::milliseconds::zero()) return now;
    const auto maxWait = std::chrono::duration_cast<std::chrono::milliseconds>(
        SteadyClock::time_point::max() - now);
    return timeout >= maxWait ? SteadyClock::time_point::max() : now + timeout;
}

// Whole milliseconds left until `deadline`, rounded up; 0 once it has passed.
inline std::int64_t msLeftUntil(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

}  // namespace platform
