// The operations of an open Windows communications port: line settings through
// the DCB and EscapeCommFunction, the queue counts and error state through
// ClearCommError, purges, overlapped reads and writes, and the waits, which block on
// an overlapped WaitCommEvent with a deadline and never spin.
#include "platform/win32_comm_device.h"

#include "platform/win32_comm_text.h"

#include <algorithm>
#include <climits>
#include <cwctype>

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a write may take beyond the line time of its bytes before it is cancelled
// and returns what went out: callers write a few bytes at a time, so a write that
// takes longer means the line is stuck rather than busy.
constexpr DWORD kWriteStallMs = 100;
// How long a read of bytes already queued may take: it completes at once unless
// the driver lost them to a purge meanwhile.
constexpr DWORD kReadCompletionMs = 100;

SteadyClock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
    const auto now = SteadyClock::now();
    if (timeout <= std::chrono::milliseconds::zero()) return now;
    const auto maxWait = std::chrono::duration_cast<std::chrono::milliseconds>(
        SteadyClock::time_point::max() - now);
    return timeout >= maxWait ? SteadyClock::time_point::max() : now + timeout;
}

// Milliseconds left until `deadline` for a Windows wait, rounded up so that a wait
// never ends early; INFINITE for the farthest deadline.
DWORD waitMsUntil(SteadyClock::time_point deadline) {
    if (deadline == SteadyClock::time_point::max()) return INFINITE;
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

uint32_t purgeBitsOf(uint32_t flags) {
    uint32_t bits = 0;
    if (flags & kPurgeTxAbort) bits |= PURGE_TXABORT;
    if (flags & kPurgeRxAbort) bits |= PURGE_RXABORT;
    if (flags & kPurgeTxClear) bits |= PURGE_TXCLEAR;
    if (flags & kPurgeRxClear) bits |= PURGE_RXCLEAR;
    return bits;
}

BYTE parityOf(Parity parity) {
    switch (parity) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::None: break;
    }
    return NOPARITY;
}

}  // namespace

// Counts a call in progress, so that close() does not close the handle under it.
class Win32CommDevice::Use {
public:
    explicit Use(Win32CommDevice& device) : device_(device) {
        std::lock_guard lock(device_.mutex_);
        entered_ = !device_.closed_;
        if (entered_) ++device_.users_;
    }
    ~Use() {
        if (!entered_) return;
        std::lock_guard lock(device_.mutex_);
        if (--device_.users_ == 0) device_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return entered_; }

private:
    Win32CommDevice& device_;
    bool entered_ = false;
};

Win32CommDevice::Win32CommDevice(std::string name, HANDLE handle, HANDLE claim,
                                 const LineSettings& settings, bool modemLines)
    : name_(std::move(name)),
      handle_(handle),
      claim_(claim),
      modemLines_(modemLines),
      settings_(settings) {
    // Manual-reset events, as overlapped calls need.
    waitOverlapped_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    readOverlapped_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeOverlapped_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Win32CommDevice::~Win32CommDevice() {
    bool open;
    {
        std::lock_guard lock(mutex_);
        open = !closed_;
    }
    if (open) close();
    for (OVERLAPPED* overlapped : {&waitOverlapped_, &readOverlapped_, &writeOverlapped_})
        if (overlapped->hEvent) ::CloseHandle(overlapped->hEvent);
}

void Win32CommDevice::makeRawDcb(DCB& dcb, bool dtr, bool rts) {
    dcb.fBinary = TRUE;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    // An error must not stop every read and write until it is cleared: callers look
    // at the error state only now and then.
    dcb.fAbortOnError = FALSE;
}

bool Win32CommDevice::applyDcb(HANDLE handle, const DCB& dcb) {
    DCB asked = dcb;
    if (::SetCommState(handle, &asked)) return true;
    const DWORD error = ::GetLastError();
    DCB applied{};
    applied.DCBlength = sizeof applied;
    const bool runs = ::GetCommState(handle, &applied) && applied.BaudRate == dcb.BaudRate &&
                      applied.ByteSize == dcb.ByteSize;
    ::SetLastError(error);
    return runs;
}

HANDLE Win32CommDevice::claimPort(const std::string& path) {
    // Object names may not hold '\\'; the port's device path, upper-cased, is unique.
    std::wstring name = L"Local\\Quillon.port.";
    for (const wchar_t c : utf16FromUtf8(path))
        name += c == L'\\' ? L'/' : static_cast<wchar_t>(::towupper(c));
    const HANDLE claim = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (claim && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(claim);
        ::SetLastError(ERROR_ACCESS_DENIED);  // what Windows answers a second opener
        return nullptr;
    }
    return claim;
}

bool Win32CommDevice::ready() const {
    return waitOverlapped_.hEvent && readOverlapped_.hEvent && writeOverlapped_.hEvent;
}

bool Win32CommDevice::hasModemLines() const { return modemLines_; }

bool Win32CommDevice::setQueueSizes(uint32_t inBytes, uint32_t outBytes) {
    Use use(*this);
    if (!use) return false;
    return ::SetupComm(handle_, inBytes, outBytes) || noteFailure(::GetLastError());
}

bool Win32CommDevice::getLineSettings(LineSettings& settings) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    settings = settings_;
    return true;
}

bool Win32CommDevice::setLineSettings(const LineSettings& settings) {
    Use use(*this);
    if (!use) return false;
    std::lock_guard lock(mutex_);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle_, &dcb)) return noteFailure(::GetLastError());
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = settings.stopBits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
    makeRawDcb(dcb, settings.dtr, settings.rts);
    if (!applyDcb(handle_, dcb)) return noteFailure(::GetLastError());
    // SetCommState already set both lines; driving them once more says so to a driver
    // that applies the control fields only when they change.
    if (modemLines_) {
        for (DWORD function : {settings.dtr ? DWORD{SETDTR} : DWORD{CLRDTR},
                               settings.rts ? DWORD{SETRTS} : DWORD{CLRRTS}}) {
            if (!::EscapeCommFunction(handle_, function)) return noteFailure(::GetLastError());
        }
    }
    settings_ = settings;
    return true;
}

bool Win32CommDevice::getTimeouts(Timeouts& timeouts) {
    Use use(*this);
    if (!use) return false;
    COMMTIMEOUTS values{};
    if (!::GetCommTimeouts(handle_, &values)) return noteFailure(::GetLastError());
    timeouts = {values.ReadIntervalTimeout, values.ReadTotalTimeoutMultiplier,
                values.ReadTotalTimeoutConstant, values.WriteTotalTimeoutMultiplier,
                values.WriteTotalTimeoutConstant};
    return true;
}

bool Win32CommDevice::setTimeouts(const Timeouts& timeouts) {
    // Set for real, to be read back; reads take only queued bytes, so no value can
    // make one block.
    Use use(*this);
    if (!use) return false;
    COMMTIMEOUTS values{timeouts.readIntervalMs, timeouts.readTotalMultiplierMs,
                        timeouts.readTotalConstantMs, timeouts.writeTotalMultiplierMs,
                        timeouts.writeTotalConstantMs};
    return ::SetCommTimeouts(handle_, &values) || noteFailure(::GetLastError());
}

bool Win32CommDevice::setEventMask(uint32_t mask) {
    Use use(*this);
    if (!use) return false;
    std::lock_guard lock(mutex_);
    eventMask_ = mask;
    ++maskGeneration_;
    // Setting the mask completes a pending WaitCommEvent on Windows; cancelling it
    // as well makes sure on every driver.  Either wakes all waits, and they look at
    // the new generation.
    const bool ok = ::SetCommMask(handle_, kDeviceEvents) || noteFailure(::GetLastError());
    if (waitIssued_) ::CancelIoEx(handle_, &waitOverlapped_);
    return ok;
}

bool Win32CommDevice::queuesLocked(DWORD& errors, QueueStatus& status) {
    COMSTAT stat{};
    errors = 0;
    if (!::ClearCommError(handle_, &errors, &stat)) return noteFailure(::GetLastError());
    status.inQueue = stat.cbInQue;
    status.outQueue = stat.cbOutQue;
    return true;
}

bool Win32CommDevice::reapWaitLocked(DWORD& seen) {
    if (!waitIssued_) return false;
    DWORD unused = 0;
    if (!::GetOverlappedResult(handle_, &waitOverlapped_, &unused, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return false;
        waitIssued_ = false;  // cancelled or failed: no events
        if (error != ERROR_OPERATION_ABORTED) noteFailure(error);
        return true;
    }
    waitIssued_ = false;
    seen |= waitEvents_;
    return true;
}

Win32CommDevice::Wake Win32CommDevice::waitDeviceEventLocked(
    std::unique_lock<std::mutex>& lock, SteadyClock::time_point deadline, DWORD& seen) {
    if (reapWaitLocked(seen)) return Wake::Looked;
    if (!waitIssued_) {
        waitEvents_ = 0;
        ::ResetEvent(waitOverlapped_.hEvent);
        if (::WaitCommEvent(handle_, &waitEvents_, &waitOverlapped_)) {
            seen |= waitEvents_;
            return Wake::Looked;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            noteFailure(error);
            return Wake::Failed;
        }
        waitIssued_ = true;
    }
    const HANDLE event = waitOverlapped_.hEvent;
    lock.unlock();
    const DWORD result = ::WaitForSingleObject(event, waitMsUntil(deadline));
    const DWORD error = ::GetLastError();
    lock.lock();
    if (result == WAIT_TIMEOUT) return Wake::TimedOut;
    if (result != WAIT_OBJECT_0) {
        noteFailure(error);
        return Wake::Failed;
    }
    reapWaitLocked(seen);  // another wait may have collected it first
    return Wake::Looked;
}

bool Win32CommDevice::waitEvent(uint32_t& events) {
    events = 0;
    Use use(*this);
    if (!use) return false;
    std::unique_lock lock(mutex_);
    if (eventWaiter_) return false;
    const uint32_t mask = eventMask_;
    const uint64_t generation = maskGeneration_;
    // With no event enabled nothing could end the wait but a mask change, which may
    // just have happened (a channel clears the mask to stop its reader): return now.
    if (mask == 0) return true;
    eventWaiter_ = true;
    auto finish = [&](bool result) {
        eventWaiter_ = false;
        return result;
    };
    DWORD seen = 0;
    for (;;) {
        if (closed_) return finish(false);
        if (maskGeneration_ != generation) return finish(true);  // released, no events
        DWORD errors = 0;
        QueueStatus queues;
        if (!queuesLocked(errors, queues)) return finish(false);
        if ((mask & kEventRxChar) && queues.inQueue > 0) events |= kEventRxChar;
        if ((mask & kEventTxEmpty) && txPending_ && queues.outQueue == 0) {
            txPending_ = false;
            events |= kEventTxEmpty;
        }
        if ((mask & kEventRxFlag) && (seen & EV_RXFLAG)) events |= kEventRxFlag;
        if ((mask & kEventError) && (errors != 0 || (seen & EV_ERR))) events |= kEventError;
        if (events != 0) return finish(true);
        seen = 0;
        if (waitDeviceEventLocked(lock, SteadyClock::time_point::max(), seen) == Wake::Failed)
            return finish(false);
    }
}

bool Win32CommDevice::clearError(QueueStatus* status) {
    Use use(*this);
    if (!use) return false;
    std::lock_guard lock(mutex_);
    DWORD errors = 0;
    QueueStatus queues;
    if (!queuesLocked(errors, queues)) return false;
    if (status) *status = queues;
    return true;
}

bool Win32CommDevice::purge(uint32_t flags) {
    Use use(*this);
    if (!use) return false;
    std::lock_guard lock(mutex_);
    if (!::PurgeComm(handle_, purgeBitsOf(flags))) return noteFailure(::GetLastError());
    if (flags & kPurgeTxClear) txPending_ = false;
    return true;
}

int Win32CommDevice::transfer(bool reading, uint8_t* buffer, DWORD count,
                              OVERLAPPED& overlapped, DWORD limitMs) {
    ::ResetEvent(overlapped.hEvent);
    const BOOL started = reading ? ::ReadFile(handle_, buffer, count, nullptr, &overlapped)
                                 : ::WriteFile(handle_, buffer, count, nullptr, &overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        noteFailure(::GetLastError());
        return -1;
    }
    if (!started && ::WaitForSingleObject(overlapped.hEvent, limitMs) != WAIT_OBJECT_0)
        ::CancelIoEx(handle_, &overlapped);  // what moved before the cancel still counts
    DWORD moved = 0;
    if (!::GetOverlappedResult(handle_, &overlapped, &moved, TRUE)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_OPERATION_ABORTED) noteFailure(error);
        if (moved == 0) return error == ERROR_OPERATION_ABORTED ? 0 : -1;
    }
    return static_cast<int>(moved);
}

int Win32CommDevice::read(uint8_t* buffer, std::size_t maxBytes) {
    Use use(*this);
    if (!use) return -1;
    std::lock_guard readLock(readMutex_);
    DWORD count = 0;
    {
        std::lock_guard lock(mutex_);
        DWORD errors = 0;
        QueueStatus queues;
        if (!queuesLocked(errors, queues)) return -1;
        count = static_cast<DWORD>(std::min<std::size_t>({maxBytes, queues.inQueue, INT_MAX}));
    }
    if (count == 0) return 0;
    return transfer(true, buffer, count, readOverlapped_, kReadCompletionMs);
}

int Win32CommDevice::write(const uint8_t* data, std::size_t count) {
    Use use(*this);
    if (!use) return -1;
    std::lock_guard writeLock(writeMutex_);
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(count, INT_MAX));
    if (n == 0) return 0;
    DWORD limitMs = 0;
    {
        std::lock_guard lock(mutex_);
        limitMs = wireTimeMsLocked(n) + kWriteStallMs;
    }
    // WriteFile does not change the bytes; its parameter is only not const-qualified
    // in this form of the call.
    const int written =
        transfer(false, const_cast<uint8_t*>(data), n, writeOverlapped_, limitMs);
    if (written > 0) {
        std::lock_guard lock(mutex_);
        txPending_ = true;
    }
    return written;
}

DWORD Win32CommDevice::wireTimeMsLocked(std::size_t bytes) const {
    const uint64_t bitsPerByte = 1u + settings_.byteSize +
                                 (settings_.parity == Parity::None ? 0u : 1u) +
                                 (settings_.stopBits == StopBits::Two ? 2u : 1u);
    const uint64_t baud = settings_.baudRate ? settings_.baudRate : 9600;
    const uint64_t ms = (uint64_t{bytes} * bitsPerByte * 1000 + baud - 1) / baud;
    return static_cast<DWORD>(std::clamp<uint64_t>(ms, 1, 24u * 3600 * 1000));
}

std::size_t Win32CommDevice::waitInput(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = deadlineAfter(timeout);
    Use use(*this);
    if (!use) return 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) return 0;
        DWORD errors = 0;
        QueueStatus queues;
        if (!queuesLocked(errors, queues)) return 0;
        if (queues.inQueue >= count || SteadyClock::now() >= deadline) return queues.inQueue;
        DWORD seen = 0;
        if (waitDeviceEventLocked(lock, deadline, seen) == Wake::Failed) return queues.inQueue;
    }
}

bool Win32CommDevice::waitOutputDrained(std::chrono::milliseconds timeout) {
    const auto deadline = deadlineAfter(timeout);
    Use use(*this);
    if (!use) return false;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) return false;
        DWORD errors = 0;
        QueueStatus queues;
        if (!queuesLocked(errors, queues)) return false;
        if (queues.outQueue == 0) return true;
        if (SteadyClock::now() >= deadline) return false;
        DWORD seen = 0;
        if (waitDeviceEventLocked(lock, deadline, seen) == Wake::Failed) return false;
    }
}

bool Win32CommDevice::close() {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    closed_ = true;
    // Cancelling every pending call wakes the waits and ends reads and writes at
    // once; the calls in progress then return, and the handle can go.  The cancel is
    // repeated in case a call was issued just after it.
    ::CancelIoEx(handle_, nullptr);
    while (!idle_.wait_for(lock, std::chrono::milliseconds(100), [this] { return users_ == 0; }))
        ::CancelIoEx(handle_, nullptr);
    if (waitIssued_) {
        DWORD unused = 0;
        ::GetOverlappedResult(handle_, &waitOverlapped_, &unused, TRUE);
        waitIssued_ = false;
    }
    const bool ok = ::CloseHandle(handle_) || noteFailure(::GetLastError());
    if (claim_) ::CloseHandle(claim_);  // after the handle: no one may open it in between
    return ok;
}

bool Win32CommDevice::noteFailure(DWORD error) {
    if (error != 0) lastError_.store(error, std::memory_order_relaxed);
    return false;
}

CommSysError Win32CommDevice::lastSysError() const {
    const DWORD code = lastError_.load(std::memory_order_relaxed);
    if (code == 0) return {};
    return {static_cast<int>(code), windowsErrorMessage(code)};
}

}  // namespace platform
