// The operations of an open Windows communications port: line settings through
// the DCB and EscapeCommFunction, the queue counts and error state through
// ClearCommError, purges, overlapped reads and writes, and the waits, which block on
// a pending one-byte read or WaitCommEvent with a deadline and never spin.
#include "platform/comm/win32_comm_device.h"

#include "platform/comm/deadline.h"

#include "platform/system/win32_text.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <utility>

namespace platform {

namespace {

// How long a write may take beyond the line time of its bytes before it is cancelled
// and returns what went out: callers write a few bytes at a time, so a write that
// takes longer means the line is stuck rather than busy.
constexpr DWORD kWriteStallMs = 100;
// How long a read of bytes already queued may take: it completes at once unless
// the driver lost them to a purge meanwhile.
constexpr DWORD kReadCompletionMs = 100;

// Milliseconds left until `deadline` for a Windows wait; INFINITE for the farthest
// deadline.
DWORD waitMsUntil(SteadyClock::time_point deadline) {
    if (deadline == SteadyClock::time_point::max()) return INFINITE;
    const auto ms = msLeftUntil(deadline);
    return ms >= static_cast<std::int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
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
                                 const LineSettings& settings, const Timeouts& timeouts,
                                 bool modemLines)
    : name_(std::move(name)),
      handle_(handle),
      claim_(claim),
      modemLines_(modemLines),
      settings_(settings),
      timeouts_(timeouts) {
    // Manual-reset events, as overlapped calls need.
    for (OVERLAPPED* overlapped :
         {&pendingReadOverlapped_, &waitOverlapped_, &readOverlapped_, &writeOverlapped_})
        overlapped->hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Win32CommDevice::~Win32CommDevice() {
    bool open;
    {
        std::lock_guard lock(mutex_);
        open = !closed_;
    }
    if (open) close();
    for (OVERLAPPED* overlapped :
         {&pendingReadOverlapped_, &waitOverlapped_, &readOverlapped_, &writeOverlapped_})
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
    for (const wchar_t c : wideFromUtf8(path))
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
    return pendingReadOverlapped_.hEvent && waitOverlapped_.hEvent && readOverlapped_.hEvent &&
           writeOverlapped_.hEvent;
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
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    timeouts = timeouts_;
    return true;
}

bool Win32CommDevice::setTimeouts(const Timeouts& timeouts) {
    // Kept only, to be read back: the device keeps its own (kDeviceTimeouts), which
    // the waits for bytes need, and every read of ours takes bytes already queued.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    timeouts_ = timeouts;
    return true;
}

bool Win32CommDevice::setEventMask(uint32_t mask) {
    Use use(*this);
    if (!use) return false;
    std::lock_guard lock(mutex_);
    eventMask_ = mask;
    ++maskGeneration_;
    // Setting the mask completes a pending WaitCommEvent on Windows; cancelling it
    // and the pending read as well makes sure on every driver.  Either wakes all
    // waits, and they look at the new generation.
    const bool ok = ::SetCommMask(handle_, kDeviceEvents) || noteFailure(::GetLastError());
    if (waitIssued_) ::CancelIoEx(handle_, &waitOverlapped_);
    if (readPending_) ::CancelIoEx(handle_, &pendingReadOverlapped_);
    return ok;
}

bool Win32CommDevice::queuesLocked(DWORD& errors, QueueStatus& status) {
    reapReadLocked();  // its byte came first
    COMSTAT stat{};
    DWORD found = 0;
    if (!::ClearCommError(handle_, &found, &stat)) return noteFailure(::GetLastError());
    errors = found | std::exchange(lineErrors_, 0);
    const std::size_t queued = received_.size() + stat.cbInQue;
    status.inQueue = queued > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(queued);
    status.outQueue = stat.cbOutQue;
    return true;
}

int Win32CommDevice::readOverlapped(uint8_t* buffer, DWORD count) {
    ::ResetEvent(readOverlapped_.hEvent);
    const BOOL started = ::ReadFile(handle_, buffer, count, nullptr, &readOverlapped_);
    return finishOverlapped(started, readOverlapped_, kReadCompletionMs);
}

int Win32CommDevice::writeOverlapped(const uint8_t* data, DWORD count, DWORD limitMs) {
    ::ResetEvent(writeOverlapped_.hEvent);
    const BOOL started = ::WriteFile(handle_, data, count, nullptr, &writeOverlapped_);
    return finishOverlapped(started, writeOverlapped_, limitMs);
}

bool Win32CommDevice::drainLocked(bool& moved) {
    moved = false;
    uint8_t chunk[4096];
    while (received_.size() < kMaxBuffered) {
        COMSTAT stat{};
        DWORD errors = 0;
        if (!::ClearCommError(handle_, &errors, &stat)) return noteFailure(::GetLastError());
        lineErrors_ |= errors;
        if (stat.cbInQue == 0) return true;
        const std::size_t room = std::min(sizeof chunk, kMaxBuffered - received_.size());
        const int got = readOverlapped(
            chunk, static_cast<DWORD>(std::min<std::size_t>(stat.cbInQue, room)));
        if (got < 0) return false;
        if (got == 0) return true;  // purged meanwhile
        received_.insert(received_.end(), chunk, chunk + got);
        moved = true;
    }
    return true;
}

bool Win32CommDevice::reapReadLocked() {
    if (!readPending_) return false;
    DWORD got = 0;
    if (!::GetOverlappedResult(handle_, &pendingReadOverlapped_, &got, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return false;
        if (error != ERROR_OPERATION_ABORTED) noteFailure(error);
    }
    readPending_ = false;
    if (got == 1) received_.push_back(pendingByte_);
    return true;
}

void Win32CommDevice::settleReadLocked() {
    if (!readPending_) return;
    ::CancelIoEx(handle_, &pendingReadOverlapped_);
    DWORD got = 0;
    // A byte that came before the cancel is kept: it is the first of those queued.
    if (!::GetOverlappedResult(handle_, &pendingReadOverlapped_, &got, TRUE)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_OPERATION_ABORTED) noteFailure(error);
    }
    readPending_ = false;
    if (got == 1) received_.push_back(pendingByte_);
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

Win32CommDevice::Wake Win32CommDevice::waitLocked(std::unique_lock<std::mutex>& lock,
                                                  SteadyClock::time_point deadline,
                                                  bool forInput, bool forEvents, DWORD& seen) {
    if (forInput && reapReadLocked()) return Wake::Looked;
    if (reapWaitLocked(seen)) return Wake::Looked;
    HANDLE events[2];
    DWORD count = 0;
    if (forInput && received_.size() < kMaxBuffered) {
        if (!readPending_) {
            // What the driver holds comes before the byte the read will take.
            bool moved = false;
            if (!drainLocked(moved)) return Wake::Failed;
            if (moved) return Wake::Looked;
            ::ResetEvent(pendingReadOverlapped_.hEvent);
            if (::ReadFile(handle_, &pendingByte_, 1, nullptr, &pendingReadOverlapped_)) {
                readPending_ = true;
                reapReadLocked();
                return Wake::Looked;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                noteFailure(error);
                return Wake::Failed;
            }
            readPending_ = true;
        }
        events[count++] = pendingReadOverlapped_.hEvent;
    }
    // With nothing else to wait for, the WaitCommEvent stands in for a mask change.
    if (forEvents || count == 0) {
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
        events[count++] = waitOverlapped_.hEvent;
    }
    lock.unlock();
    const DWORD result = ::WaitForMultipleObjects(count, events, FALSE, waitMsUntil(deadline));
    const DWORD error = ::GetLastError();
    lock.lock();
    if (result == WAIT_TIMEOUT) return Wake::TimedOut;
    if (result >= WAIT_OBJECT_0 + count) {
        noteFailure(error);
        return Wake::Failed;
    }
    // Another wait may have collected them first.
    reapReadLocked();
    reapWaitLocked(seen);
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
        const bool forInput = (mask & kEventRxChar) != 0;
        const bool forEvents = (mask & (kEventRxFlag | kEventError)) != 0 ||
                               ((mask & kEventTxEmpty) && txPending_);
        if (waitLocked(lock, SteadyClock::time_point::max(), forInput, forEvents, seen) ==
            Wake::Failed)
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
    if (flags & (kPurgeRxAbort | kPurgeRxClear)) settleReadLocked();
    if (flags & kPurgeRxClear) received_.clear();
    if (!::PurgeComm(handle_, purgeBitsOf(flags))) return noteFailure(::GetLastError());
    if (flags & kPurgeTxClear) txPending_ = false;
    return true;
}

int Win32CommDevice::finishOverlapped(BOOL started, OVERLAPPED& overlapped, DWORD limitMs) {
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
    std::lock_guard lock(mutex_);
    settleReadLocked();  // its byte comes before those the driver holds
    maxBytes = std::min<std::size_t>(maxBytes, INT_MAX);
    const std::size_t fromBuffer = std::min(maxBytes, received_.size());
    std::copy_n(received_.begin(), fromBuffer, buffer);
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(fromBuffer));
    if (fromBuffer == maxBytes) return static_cast<int>(fromBuffer);
    // Then what the driver holds, and never more: such a read completes at once.
    COMSTAT stat{};
    DWORD errors = 0;
    if (!::ClearCommError(handle_, &errors, &stat)) {
        noteFailure(::GetLastError());
        return fromBuffer ? static_cast<int>(fromBuffer) : -1;
    }
    lineErrors_ |= errors;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(maxBytes - fromBuffer, stat.cbInQue));
    if (count == 0) return static_cast<int>(fromBuffer);
    const int got = readOverlapped(buffer + fromBuffer, count);
    if (got < 0) return fromBuffer ? static_cast<int>(fromBuffer) : -1;
    return static_cast<int>(fromBuffer) + got;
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
    const int written = writeOverlapped(data, n, limitMs);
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
        lineErrors_ |= errors;  // not this call's to clear
        // A full buffer cannot take more, so a wait could not block for new bytes.
        if (queues.inQueue >= count || received_.size() >= kMaxBuffered ||
            SteadyClock::now() >= deadline)
            return queues.inQueue;
        DWORD seen = 0;
        if (waitLocked(lock, deadline, true, false, seen) == Wake::Failed) return queues.inQueue;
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
        lineErrors_ |= errors;
        if (queues.outQueue == 0) return true;
        if (SteadyClock::now() >= deadline) return false;
        DWORD seen = 0;
        if (waitLocked(lock, deadline, false, true, seen) == Wake::Failed) return false;
    }
}

bool Win32CommDevice::close() {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    closed_ = true;
    received_.clear();
    // Cancelling every pending call wakes the waits and ends reads and writes at
    // once; the calls in progress then return, and the handle can go.  The cancel is
    // repeated in case a call was issued just after it.
    ::CancelIoEx(handle_, nullptr);
    while (!idle_.wait_for(lock, std::chrono::milliseconds(100), [this] { return users_ == 0; }))
        ::CancelIoEx(handle_, nullptr);
    // The cancelled calls must end before their records and buffers go.
    DWORD unused = 0;
    if (waitIssued_) ::GetOverlappedResult(handle_, &waitOverlapped_, &unused, TRUE);
    if (readPending_) ::GetOverlappedResult(handle_, &pendingReadOverlapped_, &unused, TRUE);
    waitIssued_ = false;
    readPending_ = false;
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
