// What the benchmark programs measure besides wall time: the process's CPU time,
// and the time the bytes of a transcript need on a line.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>

namespace bench {

// User plus system CPU time of the whole process, in seconds.
inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Seconds that `bytes` characters of `bitsPerChar` bits take at `baud`.
inline double WireSeconds(uint64_t bytes, unsigned bitsPerChar, unsigned baud) {
    return static_cast<double>(bytes) * bitsPerChar / baud;
}

}  // namespace bench
