// The simulated interface: line levels and modes, the timing of both directions of
// the wire, and the inspection used by tests.  The host-side port calls are in
// quillon_sim_port.cpp.
#include "sim/quillon_sim.h"

#include "sim/titxt_image.h"

#include <algorithm>

namespace sim {

const char* toString(Mode mode) {
    switch (mode) {
    case Mode::Reset: return "reset";
    case Mode::Firmware: return "firmware";
    case Mode::Halted: return "halted (no firmware)";
    case Mode::Loader: return "loader";
    }
    return "?";
}

QuillonSim::QuillonSim(Config config) : born_(Clock::now()), core_(std::move(config)) {
    if (core_.config.firmwareInstalled) {
        // A small resident firmware with every interrupt vector pointing at it, so the
        // vector area (the loader's password) is not the erased one.
        core_.memory.poke(0xF000, patternImage(0xF000, 512, 0x51).front().bytes);
        for (uint16_t a = kVectorStart; a != 0; a = static_cast<uint16_t>(a + 2))
            core_.memory.poke(a, {0x00, 0xF0});
    }
    if (!core_.config.serial.empty()) storeSerial(core_.memory, core_.config.serial);
    mode_ = core_.memory.resetVector() != 0xFFFF ? Mode::Firmware : Mode::Halted;
    hostSettings_ = platform::LineSettings{};
    transcript_.setEnabled(core_.config.recordTranscript);
    transcript_.event({}, EventKind::Mode, toString(mode_));
}

// ---- faults and inspection -------------------------------------------------------

void QuillonSim::setFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    core_.faults = faults;
    core_.counters = FaultCounters{};
    core_.memory.setStuckAddress(faults.stuckFlashAddress);
}

Faults QuillonSim::faults() const {
    std::lock_guard lock(mutex_);
    return core_.faults;
}

Config QuillonSim::config() const {
    std::lock_guard lock(mutex_);
    return core_.config;
}

Mode QuillonSim::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

bool QuillonSim::loaderLocked() const {
    std::lock_guard lock(mutex_);
    return loader_.locked();
}

bool QuillonSim::loaderBetweenFrames() const {
    std::lock_guard lock(mutex_);
    return mode_ == Mode::Loader && loader_.betweenFrames();
}

LineLevels QuillonSim::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<uint8_t> QuillonSim::readMemory(uint16_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    return core_.memory.read(address, length);
}

void QuillonSim::writeMemory(uint16_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    core_.memory.poke(address, bytes);
}

std::optional<std::string> QuillonSim::storedSerial() const {
    std::lock_guard lock(mutex_);
    return readStoredSerial(core_.memory);
}

bool QuillonSim::hasFirmware() const {
    std::lock_guard lock(mutex_);
    return core_.memory.resetVector() != 0xFFFF;
}

unsigned QuillonSim::massEraseCount() const {
    std::lock_guard lock(mutex_);
    return core_.stats.massErases;
}

Stats QuillonSim::stats() const {
    std::lock_guard lock(mutex_);
    return core_.stats;
}

bool QuillonSim::isOpen() const {
    std::lock_guard lock(mutex_);
    return port_.open;
}

void QuillonSim::vanish() {
    std::lock_guard lock(mutex_);
    vanishLocked(Clock::now());
}

void QuillonSim::reconnect() {
    std::lock_guard lock(mutex_);
    const TimePoint now = Clock::now();
    vanished_ = false;
    vanishPending_ = false;
    port_ = Port{};
    lines_ = LineLevels{};
    testRisesInReset_ = 0;
    transcript_.event(since(now), EventKind::Note, "device plugged in");
    startApplication(now);
    changed_.notify_all();
}

bool QuillonSim::vanished() const {
    std::lock_guard lock(mutex_);
    return vanished_;
}

std::vector<TranscriptEntry> QuillonSim::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_.entries();
}

std::string QuillonSim::dumpTranscript() const {
    std::lock_guard lock(mutex_);
    return transcript_.dump();
}

void QuillonSim::clearTranscript() {
    std::lock_guard lock(mutex_);
    transcript_.clear();
}

std::vector<uint8_t> QuillonSim::hostBytes() const {
    std::lock_guard lock(mutex_);
    return transcript_.allBytes(EventKind::HostToDevice);
}

std::vector<uint8_t> QuillonSim::deviceBytes() const {
    std::lock_guard lock(mutex_);
    return transcript_.allBytes(EventKind::DeviceToHost);
}

// ---- the device ------------------------------------------------------------------

std::chrono::microseconds QuillonSim::since(TimePoint t) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - born_);
}

uint64_t QuillonSim::byteNs(const WireFormat& f) const {
    return core_.config.paced ? f.byteTimeNs() : 0;
}

std::optional<WireFormat> QuillonSim::listeningFormat() const {
    switch (mode_) {
    case Mode::Firmware: return kFirmwareFormat;
    case Mode::Loader: return kLoaderFormat;
    default: return std::nullopt;
    }
}

void QuillonSim::enterMode(Mode m, TimePoint now) {
    // Whatever was still on its way to the old mode is lost in the reset.
    port_.toDevice.clear();
    if (m == mode_) return;
    mode_ = m;
    transcript_.event(since(now), EventKind::Mode, toString(m));
}

void QuillonSim::startApplication(TimePoint now) {
    firmware_.reset();
    ++core_.stats.applicationStarts;
    enterMode(core_.memory.resetVector() != 0xFFFF ? Mode::Firmware : Mode::Halted, now);
}

void QuillonSim::setTest(bool level) {
    if (level == lines_.test) return;
    if (level && !lines_.rst) ++testRisesInReset_;
    lines_.test = level;
}

void QuillonSim::setRst(bool level, TimePoint now) {
    if (level == lines_.rst) return;
    lines_.rst = level;
    if (!level) {
        testRisesInReset_ = 0;
        enterMode(Mode::Reset, now);
        return;
    }
    if (lines_.test && testRisesInReset_ >= 2) {
        loader_.restart();
        ++core_.stats.loaderStarts;
        enterMode(Mode::Loader, now);
    } else {
        startApplication(now);
    }
}

std::size_t QuillonSim::admit(std::size_t n) {
    const auto& limit = core_.faults.vanishAfterBytes;
    if (!limit) {
        core_.counters.bytesExchanged += n;
        return n;
    }
    const uint64_t used = core_.counters.bytesExchanged;
    const std::size_t allowed = used >= *limit ? 0 : static_cast<std::size_t>(std::min<uint64_t>(n, *limit - used));
    core_.counters.bytesExchanged += allowed;
    if (core_.counters.bytesExchanged >= *limit) vanishPending_ = true;
    return allowed;
}

void QuillonSim::vanishLocked(TimePoint now) {
    if (vanished_) return;
    vanished_ = true;
    vanishPending_ = false;
    port_.toDevice.clear();
    port_.replies.clear();
    port_.toHost.clear();
    port_.hostWire.clear();
    transcript_.event(since(now), EventKind::Note, "device vanished");
    enterMode(Mode::Reset, now);
    changed_.notify_all();
}

void QuillonSim::advance(TimePoint now) {
    while (!vanished_ && !port_.toDevice.empty() && port_.toDevice.front().at <= now) {
        const TimedByte b = port_.toDevice.front();
        port_.toDevice.pop_front();
        hear(b);
    }
    if (vanishPending_) vanishLocked(now);
    while (!port_.replies.empty() && port_.replies.front().start <= now) {
        receive(port_.replies.front());
        port_.replies.pop_front();
    }
    if (!port_.hostWire.empty()) {
        while (!port_.hostWire.empty() && port_.hostWire.front() <= now) port_.hostWire.pop_front();
        if (port_.hostWire.empty()) port_.txEmptyEvent = true;
    }
}

void QuillonSim::hear(const TimedByte& b) {
    std::optional<Reply> reply;
    if (mode_ == Mode::Firmware) reply = firmware_.onByte(b.value, core_);
    else if (mode_ == Mode::Loader) reply = loader_.onByte(b.value, core_);
    if (reply) send(*reply, b.at);
}

void QuillonSim::send(const Reply& reply, TimePoint at) {
    const std::optional<WireFormat> devFormat = listeningFormat();
    if (devFormat && port_.open) {
        std::vector<uint8_t> bytes = reply.bytes;
        bytes.resize(admit(bytes.size()));
        if (!bytes.empty()) {
            core_.stats.bytesToHost += bytes.size();
            const TimePoint start =
                std::max(at + std::chrono::nanoseconds(reply.busyNs), port_.deviceTxFree);
            transcript_.bytes(since(start), EventKind::DeviceToHost, devFormat->toString(), bytes);
            port_.deviceTxFree = start + std::chrono::nanoseconds(bytes.size() * byteNs(*devFormat));
            port_.replies.push_back({start, *devFormat, std::move(bytes), reply.lineError});
            changed_.notify_all();
        }
    }
    if (reply.startApplication) startApplication(at);
}

void QuillonSim::receive(const Burst& burst) {
    const WireFormat hostFormat = WireFormat::of(hostSettings_);
    const auto heard = receiveBurst(burst.bytes, burst.format, hostFormat);
    bool errors = burst.lineError;
    for (const auto& r : heard) {
        const auto offset = std::chrono::nanoseconds(core_.config.paced ? r.endNs : 0);
        port_.toHost.push_back({burst.start + offset, r.value});
        errors = errors || r.error;
    }
    if (errors) port_.lineError = port_.errorEvent = true;
    if (hostFormat != burst.format)
        transcript_.event(since(burst.start), EventKind::Note,
                          "host at " + hostFormat.toString() + " reads " + std::to_string(heard.size()) +
                              " bytes" + (errors ? " with line errors" : ""));
}

std::size_t QuillonSim::hostAvailable(TimePoint now) const {
    std::size_t n = 0;
    for (const auto& b : port_.toHost) {
        if (b.at > now) break;
        ++n;
    }
    return n;
}

std::size_t QuillonSim::hostOutQueue(TimePoint now) const {
    std::size_t n = 0;
    for (auto it = port_.hostWire.rbegin(); it != port_.hostWire.rend() && *it > now; ++it) ++n;
    return n;
}

std::optional<QuillonSim::TimePoint> QuillonSim::nextTimedEvent(TimePoint now) const {
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (t > now && (!next || t < *next)) next = t;
    };
    if (!port_.toDevice.empty()) consider(port_.toDevice.front().at);
    if (!port_.replies.empty()) consider(port_.replies.front().start);
    for (const auto& b : port_.toHost)
        if (b.at > now) {
            consider(b.at);
            break;
        }
    if (!port_.hostWire.empty()) consider(port_.hostWire.back());
    return next;
}

std::optional<QuillonSim::TimePoint> QuillonSim::nextInputEvent(TimePoint now,
                                                                  std::size_t count) const {
    std::size_t arriving = hostAvailable(now);
    for (const auto& b : port_.toHost) {
        if (b.at > now && ++arriving >= count) return b.at;
    }
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) next = t;
    };
    if (!port_.replies.empty()) consider(port_.replies.front().start);
    if (!port_.toDevice.empty()) consider(port_.toDevice.back().at);
    if (!next && !port_.toHost.empty() && port_.toHost.back().at > now) next = port_.toHost.back().at;
    return next;
}

uint32_t QuillonSim::pendingEvents(TimePoint now) const {
    uint32_t ev = 0;
    if (hostAvailable(now) > 0) ev |= platform::kEventRxChar;
    if (port_.txEmptyEvent) ev |= platform::kEventTxEmpty;
    if (port_.errorEvent) ev |= platform::kEventError;
    return ev & port_.eventMask;
}

void QuillonSim::sleepUntil(Lock& lock, TimePoint now, std::optional<TimePoint> until) {
    std::optional<TimePoint> wake = nextTimedEvent(now);
    if (until && (!wake || *until < *wake)) wake = until;
    if (wake) changed_.wait_until(lock, *wake);
    else changed_.wait(lock);
}

}  // namespace sim
