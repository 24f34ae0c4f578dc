// The one clock behind every fixed pause and every tick count of the program.
//
// The serial classes, the command protocol and the upgrade worker never call
// sleep() or read a clock themselves: they ask platform::clock().  Tests install a
// ScaledClock so that the many fixed pauses of an upgrade (about 15 s of them) take
// a fraction of that, while waits for bytes keep their real deadlines and end as
// soon as the bytes are there.
//
// Thread safety: clock() may be called from any thread.  setClock() is meant for the
// start of a test or a program, before other threads use the clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // A fixed pause of the calling thread.
    virtual void sleepMs(uint32_t ms) = 0;
    // Milliseconds since an arbitrary start; differences are taken unsigned, so the
    // count may wrap like the system's 32-bit tick count.
    virtual uint32_t tickCountMs() = 0;
};

// Real time: pauses sleep as asked; ticks come from the monotonic clock.
class SystemClock : public Clock {
public:
    void sleepMs(uint32_t ms) override;
    uint32_t tickCountMs() override;
};

// Pauses last `factor` times as long (at least `minimumUs` microseconds when the
// asked pause is not zero); ticks are real.  Counts the pauses it was asked for.
class ScaledClock : public Clock {
public:
    explicit ScaledClock(double factor, uint32_t minimumUs = 50);
    void sleepMs(uint32_t ms) override;
    uint32_t tickCountMs() override;
    // Total of the pauses asked for, in unscaled milliseconds.
    uint64_t requestedMs() const { return requestedMs_.load(); }

private:
    double factor_;
    uint32_t minimumUs_;
    std::atomic<uint64_t> requestedMs_{0};
};

// The clock in use; a SystemClock unless setClock() installed another.
Clock& clock();
// Installs `c` (not owned) as the clock; nullptr restores the system clock.
void setClock(Clock* c);

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setClock(&c); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
