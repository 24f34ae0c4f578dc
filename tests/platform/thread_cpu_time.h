// The processor time the calling thread has used: a wait that blocks uses next to
// none, a wait that spins uses about as much as it lasts.  Unlike wall time, this
// does not grow when the machine is busy, so a test can rely on it.
#pragma once

#include <time.h>

#include <chrono>

namespace platform::test {

inline std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A wait of this much wall time or more may use at most kMaxCpuOfAWait.
inline constexpr std::chrono::milliseconds kMaxCpuOfAWait{40};

}  // namespace platform::test
