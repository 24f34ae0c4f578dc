// The CommDevice of a Windows communications port: a handle opened exclusively with
// FILE_FLAG_OVERLAPPED, so that no call blocks beyond what it asks for, and one
// overlapped WaitCommEvent that every wait of the device shares.
//
// Waits: waitEvent, waitInput and waitOutputDrained each look at the queues
// (ClearCommError) and, when what they wait for is not there yet, block on the
// pending WaitCommEvent (issued if none is) with their deadline.  The device mask
// stays at every event these waits need; the caller's mask only filters what
// waitEvent reports.  A wake says only "look again": the loader's driver and Wine
// may complete the wait with an empty mask, so the queues decide, never the bits.
// A mask change and close() cancel the pending WaitCommEvent, which wakes every
// wait at once.
//
// Reads take only the bytes ClearCommError counts as queued, so they complete at
// once whatever time-outs the caller set; writes wait for their own completion, at
// most the time the line needs for the bytes and a short margin.
//
// Thread safety: every operation but close() may be called from two threads at
// once (the channel's reader thread waits, reads and purges while its consumer
// writes, purges and changes the mask).  One waitEvent may be pending at a time; a
// second concurrent call returns false at once.  close() cancels what is pending,
// waits for the calls in progress to return, and only then closes the handle.
#pragma once

#include "platform/comm.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace platform {

class Win32CommDevice : public CommDevice {
public:
    // Takes ownership of `handle`, opened overlapped, in raw mode and with the device
    // mask set, and of `claim`, the port's claim (see claimPort).  `name` is the
    // port's name for messages, `settings` the line settings in force, `modemLines`
    // whether the device drives DTR and RTS.
    Win32CommDevice(std::string name, HANDLE handle, HANDLE claim, const LineSettings& settings,
                    bool modemLines);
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

    // Every event the device is asked to report (SetCommMask): what the waits need.
    static constexpr DWORD kDeviceEvents = EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_ERR;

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

    // Blocks on the shared WaitCommEvent until it completes, it is cancelled, or
    // `deadline`; `seen` gets the events the completed wait reported.
    Wake waitDeviceEventLocked(std::unique_lock<std::mutex>& lock,
                               std::chrono::steady_clock::time_point deadline, DWORD& seen);
    // Collects a completed WaitCommEvent; true when it had completed.
    bool reapWaitLocked(DWORD& seen);
    bool queuesLocked(DWORD& errors, QueueStatus& status);
    // Milliseconds the line needs to send `bytes` at the current settings (>= 1).
    DWORD wireTimeMsLocked(std::size_t bytes) const;
    // Runs one overlapped ReadFile or WriteFile to its end, at most `limitMs`
    // (cancelled after); the count moved, or -1 when nothing moved and it failed.
    int transfer(bool reading, uint8_t* buffer, DWORD count, OVERLAPPED& overlapped,
                 DWORD limitMs);
    // Keeps `error` (GetLastError) as the last failure; returns false for the caller.
    bool noteFailure(DWORD error);

    const std::string name_;
    const HANDLE handle_;
    const HANDLE claim_;
    const bool modemLines_;

    std::mutex mutex_;  // the state below; never held while a call blocks
    std::condition_variable idle_;
    int users_ = 0;  // calls in progress, which close() waits out
    bool closed_ = false;
    LineSettings settings_;
    uint32_t eventMask_ = 0;
    uint64_t maskGeneration_ = 0;
    bool eventWaiter_ = false;  // a waitEvent is pending
    bool txPending_ = false;    // bytes written since the output queue was last seen empty
    OVERLAPPED waitOverlapped_{};
    DWORD waitEvents_ = 0;  // written by the pending WaitCommEvent
    bool waitIssued_ = false;

    std::mutex readMutex_;  // one ReadFile at a time through readOverlapped_
    OVERLAPPED readOverlapped_{};
    std::mutex writeMutex_;  // one WriteFile at a time through writeOverlapped_
    OVERLAPPED writeOverlapped_{};

    std::atomic<DWORD> lastError_{0};
};

}  // namespace platform
