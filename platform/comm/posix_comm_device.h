// The CommDevice of a termios port: the descriptor of an exclusively opened serial
// device in raw mode, a small receive buffer of our own in front of the driver's
// queue, and an eventfd that releases a pending event wait when the mask changes.
//
// Why the buffer: a wait for bytes must block until bytes come without spinning.
// poll() reports "readable" for as long as the driver holds bytes, so a wait first
// moves every byte already received into the buffer and only then polls; poll then
// wakes on new bytes alone.  read() serves the buffer first, purges empty it, and the
// queue counts include it.
//
// Events: kEventRxChar while received bytes are queued, kEventTxEmpty once the
// output queue has run empty after a write.  kEventRxFlag and kEventError are
// accepted in the mask but never reported: the line has no event character, and a
// raw termios line marks no line errors.
//
// Thread safety: every operation but close() may be called from two threads at once
// (the channel's reader thread waits, reads and purges while its consumer writes,
// purges and changes the event mask).  Shared state sits behind one mutex, which is
// never held while a call blocks in poll() or sleeps.  One event wait may be pending
// at a time, as on the system this stands in for; a second concurrent waitEvent()
// returns false at once.  close() (and the destructor) run once the other thread has
// stopped using the device.
#pragma once

#include "platform/comm/comm.h"
#include "platform/comm/posix_sys.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace platform {

class PosixCommDevice : public CommDevice {
public:
    // Takes ownership of the two descriptors: `fd`, the device opened, locked and in
    // raw mode, and `wakeFd`, an eventfd.  `settings` are the line settings read at
    // open; `modemLines` whether the device answered the modem-status query.
    PosixCommDevice(PosixSys& sys, std::string path, int fd, int wakeFd,
                    const LineSettings& settings, bool modemLines);
    ~PosixCommDevice() override;
    PosixCommDevice(const PosixCommDevice&) = delete;
    PosixCommDevice& operator=(const PosixCommDevice&) = delete;

    bool hasModemLines() const override;
    bool setQueueSizes(uint32_t inBytes, uint32_t outBytes) override;
    bool getLineSettings(LineSettings& settings) override;
    bool setLineSettings(const LineSettings& settings) override;
    bool getTimeouts(Timeouts& timeouts) override;
    bool setTimeouts(const Timeouts& timeouts) override;
    bool setEventMask(uint32_t mask) override;
    bool waitEvent(uint32_t& events) override;
    bool clearError(QueueStatus* status) override;
    bool purge(uint32_t flags) override;
    int read(uint8_t* buffer, std::size_t maxBytes) override;
    int write(const uint8_t* data, std::size_t count) override;
    std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) override;
    bool waitOutputDrained(std::chrono::milliseconds timeout) override;
    bool close() override;
    CommSysError lastSysError() const override;

    // Bytes the receive buffer holds at most; further bytes stay in the driver.
    static constexpr std::size_t kMaxBuffered = 64 * 1024;

private:
    // Outcome of moving the driver's bytes into the buffer.
    // Moves the bytes the driver holds into the buffer (up to kMaxBuffered).  False
    // when the device failed or hung up.
    bool drainLocked();
    bool driverInQueueLocked(uint32_t& count);
    bool driverOutQueueLocked(uint32_t& count);
    bool applyModemLinesLocked(const LineSettings& settings);
    // Milliseconds the line needs to send `bytes` at the current settings (>= 1).
    int wireTimeMsLocked(uint32_t bytes) const;
    // Blocks until the descriptor is writable or the deadline; false if it is not.
    bool waitWritable(std::chrono::steady_clock::time_point deadline);
    // Keeps `error` (an errno) as the last failure; returns false for the caller.
    bool noteFailure(int error);

    PosixSys& sys_;
    const std::string path_;
    std::mutex mutex_;
    const int fd_;      // closed by close(); closed_ keeps every later call away
    const int wakeFd_;
    const bool modemLines_;
    bool closed_ = false;
    LineSettings settings_;
    Timeouts timeouts_;
    std::deque<uint8_t> received_;
    uint32_t eventMask_ = 0;
    uint64_t maskGeneration_ = 0;
    bool waitPending_ = false;
    bool txPending_ = false;  // bytes written since the output queue was last seen empty
    std::atomic<int> lastError_{0};  // the errno of the last failed call, for messages
};

}  // namespace platform
