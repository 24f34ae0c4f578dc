// The simulated Quillon interface: an MSP430 with the interface's firmware
// (firmware_protocol.h) and the ROM bootstrap loader (loader_protocol.h) behind one
// serial line with DTR and RTS wired to the chip's RST and TEST inputs.
//
// Lines: DTR on drives RST high, RTS on drives TEST low.  RST low holds the chip in
// reset (deaf).  When RST rises, the loader starts if TEST is high and TEST rose at
// least twice while RST was low; otherwise the firmware starts (TEST high with
// fewer rises included).  If both lines change in one settings call, TEST is taken
// first.  A closed port leaves the lines as they were; at first RST is high and TEST
// low, with the firmware running.
//
// Modes: Firmware listens at 115200 8N1; Loader at 9600 8E1; Halted (no firmware
// image: the reset vector at 0xFFFE reads 0xFFFF) and Reset hear nothing.  Bytes
// sent in another format reach the device as the bit-level receiver of
// wire_format.h makes them out; characters with a framing or parity error are
// dropped by the device.  Replies go out in the device's format and reach the host
// as its own format makes them out (with a line error flagged when it sees one).
// The host's bytes are converted with the formats in force when they are written,
// a reply with the host's format when it begins to arrive; a reset drops the bytes
// still on the way to the device.
//
// Time: unpaced (the default), a reply is there as soon as the byte that asks for
// it has been written (a reply a fault delays on purpose, such as the late echo of
// faults.h, keeps its delay in real time).  Paced, each byte takes its wire time in each direction and
// flash work takes the times of sim_config.h; the output queue counts the host's
// bytes not yet on the wire.  No thread runs: host bytes are handed to the device
// when their time has come, inside whatever port call comes next, and waiting
// calls sleep on a condition variable until the next byte is due.
//
// The host side is the "sim:" port backend (sim_backend.h); the rest of this class
// is for tests: faults, inspection, the transcript.
//
// Thread safety: every member function may be called from any thread; one lock
// guards the whole device.  Faults may be changed between steps of a test.
#pragma once

#include "sim/device_core.h"
#include "sim/firmware_protocol.h"
#include "sim/loader_protocol.h"
#include "sim/transcript.h"
#include "sim/wire_format.h"

#include "platform/comm/comm.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Mode { Reset, Firmware, Halted, Loader };
const char* toString(Mode mode);

struct LineLevels {
    bool rst = true;
    bool test = false;
};

class QuillonSim {
public:
    explicit QuillonSim(Config config = {});
    QuillonSim(const QuillonSim&) = delete;
    QuillonSim& operator=(const QuillonSim&) = delete;

    // Faults (faults.h).  Setting them zeroes the counters of the counted ones.
    void setFaults(const Faults& faults);
    Faults faults() const;

    // Inspection.
    Config config() const;
    Mode mode() const;
    bool loaderLocked() const;
    // The loader runs and is not inside a frame (it waits for a synchronisation or
    // for the header after one).
    bool loaderBetweenFrames() const;
    LineLevels lines() const;
    std::vector<uint8_t> readMemory(uint16_t address, std::size_t length) const;
    // Sets memory whatever its kind (test set-up).
    void writeMemory(uint16_t address, const std::vector<uint8_t>& bytes);
    // The serial number in information flash; nullopt when erased.
    std::optional<std::string> storedSerial() const;
    // A firmware image is installed: the reset vector is not 0xFFFF.
    bool hasFirmware() const;
    unsigned massEraseCount() const;
    Stats stats() const;
    bool isOpen() const;

    // Unplugging and plugging back in.  vanish() does what the vanishing fault
    // does; reconnect() powers the device up again (firmware starts, lines RST high
    // and TEST low) and makes the port openable; a handle still open stays dead.
    void vanish();
    void reconnect();
    bool vanished() const;

    // The transcript (transcript.h).
    std::vector<TranscriptEntry> transcript() const;
    std::string dumpTranscript() const;
    void clearTranscript();
    // Every byte the host sent, in order (as sent, before any garbling).
    std::vector<uint8_t> hostBytes() const;
    // Every byte the device sent, in order.
    std::vector<uint8_t> deviceBytes() const;

private:
    friend class SimCommDevice;
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Lock = std::unique_lock<std::mutex>;

    struct TimedByte {
        TimePoint at;
        uint8_t value;
    };
    // A reply as the device sends it; the host's receiver takes it in the format the
    // host has when its first bit arrives.
    struct Burst {
        TimePoint start;
        WireFormat format;
        std::vector<uint8_t> bytes;
        bool lineError = false;  // disturbed on the way, whatever the formats
    };
    // The state of the port while a host has it open.
    struct Port {
        bool open = false;
        uint64_t session = 0;
        platform::Timeouts timeouts;
        uint32_t eventMask = 0;
        uint64_t maskGeneration = 0;
        std::deque<TimedByte> toDevice;   // as the device will hear them, not yet heard
        std::deque<TimePoint> hostWire;   // end times of host bytes still going out
        std::deque<Burst> replies;        // sent by the device, not yet begun to arrive
        std::deque<TimedByte> toHost;     // as the host reads them, by arrival time
        TimePoint hostTxFree{};
        TimePoint deviceTxFree{};
        bool lineError = false;
        bool errorEvent = false;
        bool txEmptyEvent = false;
    };
    enum class OpenResult { Ok, NotFound, Busy };

    // Host side, for SimCommDevice.  Every call names the session it belongs to and
    // fails when that session is over or the device vanished.
    OpenResult hostOpen(uint64_t& session);
    bool hostClose(uint64_t session);
    bool hostValid(uint64_t session) const;
    bool hostGetSettings(uint64_t session, platform::LineSettings& s);
    bool hostSetSettings(uint64_t session, const platform::LineSettings& s);
    bool hostGetTimeouts(uint64_t session, platform::Timeouts& t);
    bool hostSetTimeouts(uint64_t session, const platform::Timeouts& t);
    bool hostSetEventMask(uint64_t session, uint32_t mask);
    bool hostWaitEvent(uint64_t session, uint32_t& events);
    bool hostClearError(uint64_t session, platform::QueueStatus* status);
    bool hostPurge(uint64_t session, uint32_t flags);
    int hostRead(uint64_t session, uint8_t* buffer, std::size_t maxBytes);
    int hostWrite(uint64_t session, const uint8_t* data, std::size_t count);
    std::size_t hostWaitInput(uint64_t session, std::size_t count, std::chrono::milliseconds timeout);
    bool hostWaitOutputDrained(uint64_t session, std::chrono::milliseconds timeout);

    // Device side; all with the lock held.
    void advance(TimePoint now);
    void hear(const TimedByte& b);
    void send(const Reply& reply, TimePoint at);
    void receive(const Burst& burst);
    void setTest(bool level);
    void setRst(bool level, TimePoint now);
    void enterMode(Mode m, TimePoint now);
    void startApplication(TimePoint now);
    std::optional<WireFormat> listeningFormat() const;
    // How many of `n` bytes pass before the vanishing fault strikes.
    std::size_t admit(std::size_t n);
    void vanishLocked(TimePoint now);
    std::size_t hostAvailable(TimePoint now) const;
    std::size_t hostOutQueue(TimePoint now) const;
    std::optional<TimePoint> nextTimedEvent(TimePoint now) const;
    // The next moment at which the host could find `count` bytes to read: when the
    // count-th byte on its way arrives, else when the device has heard what it was
    // sent or a reply starts.  Waiting for input wakes only then, not at every byte.
    std::optional<TimePoint> nextInputEvent(TimePoint now, std::size_t count) const;
    uint32_t pendingEvents(TimePoint now) const;
    uint64_t byteNs(const WireFormat& f) const;
    std::chrono::microseconds since(TimePoint t) const;
    // Sleeps until `until` or the next timed event, whichever is first.
    void sleepUntil(Lock& lock, TimePoint now, std::optional<TimePoint> until);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const TimePoint born_;
    DeviceCore core_;
    FirmwareProtocol firmware_;
    LoaderProtocol loader_;
    Transcript transcript_;
    Mode mode_ = Mode::Firmware;
    LineLevels lines_;
    unsigned testRisesInReset_ = 0;
    platform::LineSettings hostSettings_;
    Port port_;
    uint64_t nextSession_ = 1;
    bool vanished_ = false;
    bool vanishPending_ = false;
};

}  // namespace sim
