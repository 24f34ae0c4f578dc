// The host's side of the simulated interface's serial line: what the "sim:" port
// handle does with each call of the serial device contract (platform/comm/comm.h).
#include "sim/quillon_sim.h"

#include <algorithm>

namespace sim {

QuillonSim::OpenResult QuillonSim::hostOpen(uint64_t& session) {
    std::lock_guard lock(mutex_);
    if (vanished_) return OpenResult::NotFound;
    if (port_.open) return OpenResult::Busy;
    port_ = Port{};
    port_.open = true;
    port_.session = session = nextSession_++;
    transcript_.event(since(Clock::now()), EventKind::Note, "port opened");
    return OpenResult::Ok;
}

bool QuillonSim::hostValid(uint64_t session) const {
    return port_.open && port_.session == session && !vanished_;
}

bool QuillonSim::hostClose(uint64_t session) {
    std::lock_guard lock(mutex_);
    if (!port_.open || port_.session != session) return false;
    const TimePoint now = Clock::now();
    if (!vanished_) advance(now);
    // Closing aborts what is still on its way; the lines stay as they are.
    port_ = Port{};
    transcript_.event(since(now), EventKind::Note, "port closed");
    changed_.notify_all();
    return true;
}

bool QuillonSim::hostGetSettings(uint64_t session, platform::LineSettings& s) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    s = hostSettings_;
    return true;
}

bool QuillonSim::hostSetSettings(uint64_t session, const platform::LineSettings& s) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8) return false;
    const TimePoint now = Clock::now();
    advance(now);
    const platform::LineSettings old = hostSettings_;
    hostSettings_ = s;
    if (WireFormat::of(old) != WireFormat::of(s))
        transcript_.event(since(now), EventKind::HostFormat, WireFormat::of(s).toString());
    if (old.dtr != s.dtr || old.rts != s.rts) {
        setTest(!s.rts);
        setRst(s.dtr, now);
        transcript_.event(since(now), EventKind::Lines,
                          std::string("DTR ") + (s.dtr ? "on" : "off") + ", RTS " + (s.rts ? "on" : "off") +
                              "  (RST " + (lines_.rst ? "high" : "low") + ", TEST " +
                              (lines_.test ? "high" : "low") + ")");
    }
    changed_.notify_all();
    return true;
}

bool QuillonSim::hostGetTimeouts(uint64_t session, platform::Timeouts& t) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    t = port_.timeouts;
    return true;
}

bool QuillonSim::hostSetTimeouts(uint64_t session, const platform::Timeouts& t) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    port_.timeouts = t;
    return true;
}

bool QuillonSim::hostSetEventMask(uint64_t session, uint32_t mask) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    port_.eventMask = mask;
    ++port_.maskGeneration;
    // Events outside the mask are not recorded.
    if (!(mask & platform::kEventTxEmpty)) port_.txEmptyEvent = false;
    if (!(mask & platform::kEventError)) port_.errorEvent = false;
    changed_.notify_all();
    return true;
}

bool QuillonSim::hostWaitEvent(uint64_t session, uint32_t& events) {
    Lock lock(mutex_);
    events = 0;
    if (!hostValid(session)) return false;
    const uint64_t generation = port_.maskGeneration;
    for (;;) {
        const TimePoint now = Clock::now();
        advance(now);
        if (!hostValid(session)) return false;
        if (port_.maskGeneration != generation) return true;  // released by a new mask
        events = pendingEvents(now);
        if (events) {
            // Edge events are reported once; received bytes as long as they wait.
            port_.txEmptyEvent = false;
            port_.errorEvent = false;
            return true;
        }
        sleepUntil(lock, now, std::nullopt);
    }
}

bool QuillonSim::hostClearError(uint64_t session, platform::QueueStatus* status) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    const TimePoint now = Clock::now();
    advance(now);
    if (!hostValid(session)) return false;
    port_.lineError = false;
    if (status) {
        status->inQueue = static_cast<uint32_t>(hostAvailable(now));
        status->outQueue = static_cast<uint32_t>(hostOutQueue(now));
    }
    return true;
}

bool QuillonSim::hostPurge(uint64_t session, uint32_t flags) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return false;
    const TimePoint now = Clock::now();
    advance(now);
    if (!hostValid(session)) return false;
    if (flags & (platform::kPurgeTxAbort | platform::kPurgeTxClear)) {
        // Bytes not yet on the wire never reach the device.
        port_.toDevice.clear();
        port_.hostWire.clear();
        port_.hostTxFree = now;
    }
    if (flags & (platform::kPurgeRxAbort | platform::kPurgeRxClear)) {
        // Bytes still on their way from the device arrive afterwards.
        port_.toHost.erase(port_.toHost.begin(),
                           port_.toHost.begin() + static_cast<std::ptrdiff_t>(hostAvailable(now)));
    }
    changed_.notify_all();
    return true;
}

int QuillonSim::hostRead(uint64_t session, uint8_t* buffer, std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return -1;
    const TimePoint now = Clock::now();
    advance(now);
    if (!hostValid(session)) return -1;
    const std::size_t n = std::min(hostAvailable(now), maxBytes);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = port_.toHost.front().value;
        port_.toHost.pop_front();
    }
    return static_cast<int>(n);
}

int QuillonSim::hostWrite(uint64_t session, const uint8_t* data, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!hostValid(session)) return -1;
    const TimePoint now = Clock::now();
    advance(now);
    if (!hostValid(session)) return -1;
    const std::size_t passed = admit(count);
    const std::vector<uint8_t> bytes(data, data + passed);
    if (!bytes.empty()) {
        core_.stats.bytesFromHost += bytes.size();
        const WireFormat hostFormat = WireFormat::of(hostSettings_);
        const uint64_t perByte = byteNs(hostFormat);
        const TimePoint start = core_.config.paced ? std::max(now, port_.hostTxFree) : now;
        for (std::size_t i = 1; i <= bytes.size(); ++i)
            port_.hostWire.push_back(start + std::chrono::nanoseconds(i * perByte));
        port_.hostTxFree = port_.hostWire.back();

        const std::optional<WireFormat> devFormat = listeningFormat();
        std::string note;
        if (!devFormat) {
            note = std::string("device not listening (") + toString(mode_) + ")";
        } else {
            const auto heard = receiveBurst(bytes, hostFormat, *devFormat);
            std::size_t kept = 0;
            for (const auto& r : heard) {
                if (r.error) continue;  // the device's UART drops damaged characters
                port_.toDevice.push_back(
                    {start + std::chrono::nanoseconds(core_.config.paced ? r.endNs : 0), r.value});
                ++kept;
            }
            if (hostFormat != *devFormat)
                note = "device at " + devFormat->toString() + " hears " + std::to_string(kept) + " bytes";
        }
        transcript_.bytes(since(start), EventKind::HostToDevice, hostFormat.toString(), bytes, note);
        advance(now);
    }
    changed_.notify_all();
    // The bytes the host got out count as written even when the device vanished
    // while answering them; a write cut short by the vanishing fails.
    if (vanishPending_) vanishLocked(now);
    return passed < count ? -1 : static_cast<int>(passed);
}

std::size_t QuillonSim::hostWaitInput(uint64_t session, std::size_t count,
                                      std::chrono::milliseconds timeout) {
    Lock lock(mutex_);
    const TimePoint deadline = Clock::now() + timeout;
    for (;;) {
        if (!hostValid(session)) return 0;
        const TimePoint now = Clock::now();
        advance(now);
        if (!hostValid(session)) return 0;
        const std::size_t n = hostAvailable(now);
        if (n >= count || now >= deadline) return n;
        const std::optional<TimePoint> next = nextInputEvent(now, count);
        changed_.wait_until(lock, next && *next < deadline ? *next : deadline);
    }
}

bool QuillonSim::hostWaitOutputDrained(uint64_t session, std::chrono::milliseconds timeout) {
    Lock lock(mutex_);
    const TimePoint deadline = Clock::now() + timeout;
    for (;;) {
        if (!hostValid(session)) return false;
        const TimePoint now = Clock::now();
        advance(now);
        if (!hostValid(session)) return false;
        if (port_.hostWire.empty()) return true;
        if (now >= deadline) return false;
        sleepUntil(lock, now, deadline);
    }
}

}  // namespace sim
