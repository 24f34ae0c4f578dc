// The serial device handle: the small set of operations the serial channel and the
// loader client need from a communications port, in the terms of the Windows
// communications API.  The system's device implements it (comm_system.h: termios on
// POSIX, the communications API itself on Windows), and so does the simulated Quillon
// interface (sim/), reached through a port name of its own ("sim:NAME").
//
// Thread safety: one device may be used by two threads at once, as the serial channel
// does (its reader thread waits, reads and purges while the consumer writes, purges
// and changes the event mask).  Every operation but close() is safe to call
// concurrently; close() is called once the other thread has stopped using the device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class Parity : uint8_t { None, Odd, Even };
enum class StopBits : uint8_t { One, Two };

// The line format and the two modem-control outputs.  Flow control is always off
// and the line is raw (binary, no translation, no NUL stripping, no parity marking).
struct LineSettings {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool dtr = true;  // held on (asserted)
    bool rts = true;  // held on (asserted)
    bool operator==(const LineSettings&) const = default;
};

// The five time-out values of a port.  The devices keep them so that they can be
// saved and put back; every read of ours takes only bytes already queued.
struct Timeouts {
    uint32_t readIntervalMs = 0;
    uint32_t readTotalMultiplierMs = 0;
    uint32_t readTotalConstantMs = 0;
    uint32_t writeTotalMultiplierMs = 0;
    uint32_t writeTotalConstantMs = 0;
    bool operator==(const Timeouts&) const = default;
};

// Bytes waiting in the driver's queues.
struct QueueStatus {
    uint32_t inQueue = 0;   // received, not yet read
    uint32_t outQueue = 0;  // written, not yet on the wire
};

// Event mask bits (waitEvent).
inline constexpr uint32_t kEventRxChar = 0x0001;   // a byte was received
inline constexpr uint32_t kEventRxFlag = 0x0002;   // the event character was received
inline constexpr uint32_t kEventTxEmpty = 0x0004;  // the output queue ran empty
inline constexpr uint32_t kEventError = 0x0080;    // a line error (framing, parity, overrun)

// Purge bits.
inline constexpr uint32_t kPurgeTxAbort = 0x0001;
inline constexpr uint32_t kPurgeRxAbort = 0x0002;
inline constexpr uint32_t kPurgeTxClear = 0x0004;
inline constexpr uint32_t kPurgeRxClear = 0x0008;

// What went wrong when a port could not be opened, with the OS's code and text
// captured where it happened.
enum class CommErrorKind {
    None,
    NotFound,       // no such device, or a COM name that maps to nothing
    Busy,           // another program (or another handle of ours) has it open
    AccessDenied,   // permissions: on Linux usually membership of the group "dialout"
    NotSerial,      // the path exists but is not a serial device
    Failed,         // anything else; see sysError and message
};

struct CommFailure {
    CommErrorKind kind = CommErrorKind::None;
    int sysError = 0;     // errno, or 0
    std::string message;  // readable, names the port
};

// The last failure the operating system reported for an open device.
struct CommSysError {
    int code = 0;      // errno; 0 while the system has reported none
    std::string text;  // the system's own words for it
};

class CommDevice {
public:
    virtual ~CommDevice() = default;

    // True when the device has modem-control lines.  Devices without them (pseudo-
    // terminals, some adapters) accept DTR and RTS changes as no-ops.
    virtual bool hasModemLines() const = 0;

    // Asks for driver queues of these sizes; a device may keep its own sizes.
    virtual bool setQueueSizes(uint32_t inBytes, uint32_t outBytes) = 0;

    virtual bool getLineSettings(LineSettings& settings) = 0;
    // Applies the whole line format at once; a changed DTR or RTS changes that line
    // immediately.
    virtual bool setLineSettings(const LineSettings& settings) = 0;

    virtual bool getTimeouts(Timeouts& timeouts) = 0;
    virtual bool setTimeouts(const Timeouts& timeouts) = 0;

    // Selects the events waitEvent reports.  Any call releases a pending waitEvent,
    // which then returns with the events seen so far (none when released by a mask
    // of 0).
    virtual bool setEventMask(uint32_t mask) = 0;
    // Blocks until an enabled event occurs or the mask is changed; `events` receives
    // the events that occurred.  kEventRxChar is reported while received bytes are
    // queued.  Returns false when the device failed or was closed.
    virtual bool waitEvent(uint32_t& events) = 0;

    // Clears a pending line error and reports the queue counts (status may be null).
    virtual bool clearError(QueueStatus* status) = 0;

    // Aborts pending requests and empties the queues named by the kPurge bits.
    virtual bool purge(uint32_t flags) = 0;

    // Takes at most `maxBytes` of the bytes already received; never blocks.
    // Returns the count taken, or -1 on failure.
    virtual int read(uint8_t* buffer, std::size_t maxBytes) = 0;

    // Queues bytes for sending; never blocks for long.  Returns the count queued, or
    // -1 on failure.
    virtual int write(const uint8_t* data, std::size_t count) = 0;

    // Blocks until at least `count` received bytes are queued or `timeout` has
    // passed, without spinning; returns the number queued.
    virtual std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) = 0;

    // Blocks until every written byte is on the wire or `timeout` has passed,
    // without spinning; returns whether the output queue is empty.
    virtual bool waitOutputDrained(std::chrono::milliseconds timeout) = 0;

    // Releases the device.  Returns false when the OS reported a failure; the device
    // is released all the same.  Further calls fail.
    virtual bool close() = 0;

    // The last failure the operating system reported on this device, kept for
    // messages after an operation returned false or -1.  A backend with no operating
    // system behind it (the simulated interface) reports none.
    virtual CommSysError lastSysError() const { return {}; }
};

// Opens a port exclusively.  `name` is what a caller of the serial classes passes:
// a COM name ("COM3"), the same with the "\\.\" prefix ("\\.\COM10"), a device path
// ("/dev/ttyUSB0", also behind the prefix) or a backend name ("sim:forte").  COM
// names are resolved through the port list (ports.h).  Returns null and fills
// `failure` (when not null) if the port cannot be opened.
std::unique_ptr<CommDevice> openCommDevice(const std::string& name, CommFailure* failure = nullptr);

// A backend opened through a name prefix ("sim:" for the simulated interface).
// `rest` is the name without the prefix.
using CommBackendFactory =
    std::function<std::unique_ptr<CommDevice>(const std::string& rest, CommFailure* failure)>;
void registerCommBackend(const std::string& prefix, CommBackendFactory factory);

// Readable name of an error kind, for messages.
const char* toString(CommErrorKind kind);

}  // namespace platform
