// Small helpers shared by the serial tests: a clock that records its pauses in a fake
// line's log instead of sleeping, and filters over that log.
#pragma once

#include "tests/support/fake_comm_device.h"
#include "platform/system/clock.h"

#include <string>
#include <vector>

namespace fake {

class LoggingClock : public platform::Clock {
public:
    explicit LoggingClock(FakeLine& line) : line_(line) {}
    void sleepMs(uint32_t ms) override { line_.record("sleep " + std::to_string(ms)); }
    uint32_t tickCountMs() override { return system_.tickCountMs(); }

private:
    FakeLine& line_;
    platform::SystemClock system_;
};

// The log entries that start with one of `prefixes`.
inline std::vector<std::string> logOf(const FakeLine& line, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& entry : line.log()) {
        for (const std::string& p : prefixes) {
            if (entry.rfind(p, 0) == 0) {
                out.push_back(entry);
                break;
            }
        }
    }
    return out;
}

}  // namespace fake
