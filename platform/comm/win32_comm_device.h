// The CommDevice of a Windows communications port: a handle opened exclusively with
// FILE_FLAG_OVERLAPPED, so that no call blocks beyond what it asks for, and a small
// receive buffer of our own in front of the driver's queue.
//
// Waiting for bytes: a one-byte overlapped ReadFile stays pending until a byte
// comes (the device's time-outs are all zero, "wait for the count asked"), and
// waitEvent and waitInput block on it with their deadline.  The byte it takes goes
// into the buffer, after whatever the driver held when the read was issued (those
// bytes are moved into the buffer first).  WaitCommEvent is not used for bytes:
// Wine completes it every few milliseconds with an empty mask, and at once while
// bytes are queued, which would make every wait a poll.  It still serves the other
// events (the output queue running empty, the event character, line errors), and a
// wake from it only says "look again": the queues decide, never the bits.
//
// A mask change cancels the pending read and the pending WaitCommEvent, which wakes
// every wait at once; close() cancels every pending call.  Reads take only bytes
// already received, so they complete at once; writes wait for their own completion,
// at most the time the line needs for the bytes and a short margin.  The caller's
// five time-out values are kept to be read back, as on POSIX.
//
// Thread safety: every operation but close() may be called from two threads at
// once (the channel's reader thread waits, reads and purges while its consumer
// writes, purges and changes the mask).  One waitEvent may be pending at a time; a
// second concurrent call returns false at once.  close() cancels what is pending,
// waits for the calls in progress to return, and only then closes the handle.
#pragma once

#include "platform/comm/comm.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace platform {

class Win32CommDevice : public CommDevice {
public:
    // Takes ownership of `handle`, opened overlapped, in raw mode and with the device
    // mask set, and of `claim`, the port's claim (see claimPort).  `name` is the
    // port's name for messages, `settings` the line settings in force, `modemLines`
    // whether the device drives DTR and RTS.
    // `timeouts` are the values the port had, kept for getTimeouts.
    Win32CommDevice(std::string name, HANDLE handle, HANDLE claim, const LineSettings& settings,
                    const Timeouts& timeouts, bool modemLines);
    ~Win32CommDevice() override;
    Win32CommDevice(const Win32CommDevice&) = delete;
    Win32CommDevice& operator=(const Win32CommDevice&) = delete;

    // False when the events of the overlapped calls could not be made; the device
    // is then unusable and only its destructor may run.
    bool ready() const;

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

    // Every event the device is asked to report (SetCommMask): what waitEvent may
    // report.
    static constexpr DWORD kDeviceEvents = EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_ERR;
    // The device's own time-outs: a read waits for the count it asks, with no limit;
    // a write has no limit either (ours cancels it).
    static constexpr COMMTIMEOUTS kDeviceTimeouts = {0, 0, 0, 0, 0};

    // Makes `dcb` a raw line: binary, no flow control of any kind, no character
    // replaced or dropped, errors that do not stop the port, DTR and RTS held as
    // given.  The format fields (speed, size, parity, stop bits) stay as they are.
    static void makeRawDcb(DCB& dcb, bool dtr, bool rts);

    // SetCommState, and where it fails, whether the line runs at the speed and byte
    // size asked all the same: a pseudo-terminal under Wine holds no parity or stop
    // bits, and refuses a change that asks only for those.  The error of the failed
    // call stays in GetLastError when the answer is false.
    static bool applyDcb(HANDLE handle, const DCB& dcb);

    // Claims the port at `path` for this process: a named object per port that a
    // second opener of ours finds taken, where the driver does not refuse a second
    // handle itself (Wine's does not).  Null when the port is claimed already (or the
    // object cannot be made: GetLastError says which).
    static HANDLE claimPort(const std::string& path);

private:
    class Use;
    enum class Wake { Looked, TimedOut, Failed };

    // Blocks until a byte comes (`forInput`), the device reports an event
    // (`forEvents`), a pending call is cancelled, or `deadline`; `seen` gets the
    // events a completed WaitCommEvent reported.  Looked means "look again".
    Wake waitLocked(std::unique_lock<std::mutex>& lock,
                    std::chrono::steady_clock::time_point deadline, bool forInput,
                    bool forEvents, DWORD& seen);
    // Collects the pending one-byte read or WaitCommEvent if it has completed; true
    // when it had.
    bool reapReadLocked();
    bool reapWaitLocked(DWORD& seen);
    // Ends the pending one-byte read (cancelled if need be), keeping its byte.
    void settleReadLocked();
    // The queue counts (the buffer's bytes included) and the line errors seen since
    // the last look.
    bool queuesLocked(DWORD& errors, QueueStatus& status);
    // Moves the bytes the driver holds into the buffer (up to kMaxBuffered); no
    // one-byte read may be pending.  `moved` tells whether any came.
    bool drainLocked(bool& moved);
    // Reads `count` bytes that the driver holds (never more) into `buffer` through
    // readOverlapped_: such a read completes at once.  The count read, or -1 when
    // nothing was read and it failed.
    int readOverlapped(uint8_t* buffer, DWORD count);
    // Writes `count` bytes through writeOverlapped_, at most `limitMs` (cancelled
    // after); the count written, or -1 when nothing went out and it failed.
    int writeOverlapped(const uint8_t* data, DWORD count, DWORD limitMs);
    // Milliseconds the line needs to send `bytes` at the current settings (>= 1).
    DWORD wireTimeMsLocked(std::size_t bytes) const;
    // Runs a ReadFile or WriteFile that `started` (its answer) on `overlapped` to its
    // end, at most `limitMs` (cancelled after); the count moved, or -1 when nothing
    // moved and it failed.
    int finishOverlapped(BOOL started, OVERLAPPED& overlapped, DWORD limitMs);
    // Keeps `error` (GetLastError) as the last failure; returns false for the caller.
    bool noteFailure(DWORD error);

    const std::string name_;
    const HANDLE handle_;
    const HANDLE claim_;
    const bool modemLines_;

    std::mutex mutex_;  // the state below; never held while a wait blocks
    std::condition_variable idle_;
    int users_ = 0;  // calls in progress, which close() waits out
    bool closed_ = false;
    LineSettings settings_;
    Timeouts timeouts_;
    uint32_t eventMask_ = 0;
    uint64_t maskGeneration_ = 0;
    bool eventWaiter_ = false;  // a waitEvent is pending
    bool txPending_ = false;    // bytes written since the output queue was last seen empty
    std::deque<uint8_t> received_;
    DWORD lineErrors_ = 0;  // cleared from the device, not yet reported

    OVERLAPPED pendingReadOverlapped_{};  // the one-byte read that waits for bytes
    uint8_t pendingByte_ = 0;
    bool readPending_ = false;
    OVERLAPPED waitOverlapped_{};  // the WaitCommEvent
    DWORD waitEvents_ = 0;         // written by the pending WaitCommEvent
    bool waitIssued_ = false;
    OVERLAPPED readOverlapped_{};  // reads of queued bytes, which complete at once

    std::mutex writeMutex_;  // one WriteFile at a time through writeOverlapped_
    OVERLAPPED writeOverlapped_{};

    std::atomic<DWORD> lastError_{0};
};

}  // namespace platform
