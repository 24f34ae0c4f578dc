// The operations of an open termios port: line settings and modem lines, the queue
// counts, purges, reads and writes, and the waits, which block in poll() with a
// deadline and never spin.
#include "platform/comm/posix_comm_device.h"

#include "platform/comm/deadline.h"

#include "platform/comm/posix_exclusive.h"
#include "platform/comm/posix_termios.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// How long write() waits, in all, for room in a full output queue before it returns
// with what it could queue.  Callers write a few bytes at a time, so a full queue
// means the line is stuck rather than busy.
constexpr std::chrono::milliseconds kWriteStall{100};
// Longest sleep between two looks at the output queue while an event wait watches
// for it to run empty: the driver has no wake-up for that moment.
constexpr int kTxEmptyLookMaxMs = 50;

bool isNoModemLinesError(int error) { return error == ENOTTY || error == EINVAL; }

bool isHangUp(short revents) { return (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0; }

// Milliseconds left until `deadline` for poll(), which takes an int.
int msUntil(SteadyClock::time_point deadline) {
    const auto ms = msLeftUntil(deadline);
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

uint32_t saturate(std::size_t n) {
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

PosixCommDevice::PosixCommDevice(PosixSys& sys, std::string path, int fd, int wakeFd,
                                 const LineSettings& settings, bool modemLines)
    : sys_(sys),
      path_(std::move(path)),
      fd_(fd),
      wakeFd_(wakeFd),
      modemLines_(modemLines),
      settings_(settings) {}

PosixCommDevice::~PosixCommDevice() {
    bool open;
    {
        std::lock_guard lock(mutex_);
        open = !closed_;
    }
    if (open) close();
}

bool PosixCommDevice::hasModemLines() const { return modemLines_; }

bool PosixCommDevice::setQueueSizes(uint32_t, uint32_t) {
    // The kernel keeps its own queue sizes; the receive buffer of ours grows as needed.
    std::lock_guard lock(mutex_);
    return !closed_;
}

bool PosixCommDevice::getLineSettings(LineSettings& settings) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    settings = settings_;
    return true;
}

bool PosixCommDevice::setLineSettings(const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    termios attributes{};
    if (retryOnEintr([&] { return sys_.tcgetattr(fd_, &attributes); }) != 0)
        return noteFailure(errno);
    if (!applyLineFormat(settings, attributes)) return false;
    // The C library answers EINVAL when the device changed nothing of what was asked,
    // which a pseudo-terminal does for a parity it cannot have once its speed is
    // set.  What counts is read back: the line runs raw at the speed asked for (a
    // driver may also round a speed it cannot make, and that must not pass).
    if (retryOnEintr([&] { return sys_.tcsetattr(fd_, TCSANOW, &attributes); }) != 0 &&
        errno != EINVAL)
        return noteFailure(errno);
    termios applied{};
    if (retryOnEintr([&] { return sys_.tcgetattr(fd_, &applied); }) != 0)
        return noteFailure(errno);
    if (!runsRawAt(applied, cfgetospeed(&attributes))) return false;
    const bool dtr = settings_.dtr;
    const bool rts = settings_.rts;
    settings_ = settings;  // the format is in force even if the lines fail below
    settings_.dtr = dtr;
    settings_.rts = rts;
    if (!applyModemLinesLocked(settings)) return false;
    settings_ = settings;
    return true;
}

bool PosixCommDevice::applyModemLinesLocked(const LineSettings& settings) {
    if (!modemLines_) return true;  // a pseudo-terminal: the lines do not exist
    int raise = 0;
    int lower = 0;
    (settings.dtr ? raise : lower) |= TIOCM_DTR;
    (settings.rts ? raise : lower) |= TIOCM_RTS;
    // Both lines are driven on every call, so each call leaves them exactly as asked
    // even if something else touched them; driving a line to its present level does
    // not make it glitch.
    for (const auto& step : {std::pair{TIOCMBIS, &raise}, std::pair{TIOCMBIC, &lower}}) {
        const unsigned long request = step.first;
        int* bits = step.second;
        if (*bits == 0) continue;
        if (retryOnEintr([&] { return sys_.ioctl(fd_, request, bits); }) != 0 &&
            !isNoModemLinesError(errno))
            return noteFailure(errno);
    }
    return true;
}

bool PosixCommDevice::getTimeouts(Timeouts& timeouts) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    timeouts = timeouts_;
    return true;
}

bool PosixCommDevice::setTimeouts(const Timeouts& timeouts) {
    // Kept only, to be read back: every read of ours takes bytes already queued.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    timeouts_ = timeouts;
    return true;
}

bool PosixCommDevice::setEventMask(uint32_t mask) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        eventMask_ = mask;
        ++maskGeneration_;
    }
    // Wake a pending wait; it sees the new generation and returns.  A wake-up with no
    // wait pending only costs the next wait one extra look.
    const uint64_t one = 1;
    retryOnEintr([&] { return sys_.write(wakeFd_, &one, sizeof one); });
    return true;
}

bool PosixCommDevice::waitEvent(uint32_t& events) {
    events = 0;
    std::unique_lock lock(mutex_);
    if (closed_ || waitPending_) return false;
    const uint32_t mask = eventMask_;
    const uint64_t generation = maskGeneration_;
    // With no event enabled nothing could end the wait but a mask change, which may
    // just have happened (a channel clears the mask to stop its reader): return now.
    if (mask == 0) return true;
    waitPending_ = true;
    auto finish = [&](bool result) {
        waitPending_ = false;
        return result;
    };
    const bool watchInput = (mask & kEventRxChar) != 0;
    for (;;) {
        if (closed_) return finish(false);
        if (maskGeneration_ != generation) return finish(true);  // released, no events
        const bool alive = watchInput ? drainLocked() : true;
        if (watchInput && !received_.empty()) events |= kEventRxChar;
        int timeoutMs = -1;
        if ((mask & kEventTxEmpty) && txPending_) {
            uint32_t outQueue = 0;
            if (!driverOutQueueLocked(outQueue)) return finish(false);
            if (outQueue == 0) {
                txPending_ = false;
                events |= kEventTxEmpty;
            } else {
                timeoutMs = std::min(wireTimeMsLocked(outQueue), kTxEmptyLookMaxMs);
            }
        }
        if (events != 0) return finish(true);
        if (!alive) return finish(false);

        // The driver's bytes are all in the buffer now, so poll() wakes on new ones.
        lock.unlock();
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, static_cast<short>(watchInput ? POLLIN : 0), 0}};
        const int ready = sys_.poll(fds, 2, timeoutMs);
        const int pollError = errno;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count = 0;
            retryOnEintr([&] { return sys_.read(wakeFd_, &count, sizeof count); });
        }
        lock.lock();
        if (ready < 0 && pollError != EINTR) return finish(noteFailure(pollError));
        if (ready > 0 && isHangUp(fds[1].revents)) {
            // The device is gone; hand out what it left, else report the failure.
            // poll() would answer at once from now on, so the wait ends here.
            drainLocked();
            if (watchInput && !received_.empty()) {
                events = kEventRxChar;
                return finish(true);
            }
            return finish(false);
        }
    }
}

bool PosixCommDevice::drainLocked() {
    uint8_t chunk[4096];
    while (received_.size() < kMaxBuffered) {
        const std::size_t room = std::min(sizeof chunk, kMaxBuffered - received_.size());
        const ssize_t n = retryOnEintr([&] { return sys_.read(fd_, chunk, room); });
        if (n > 0) {
            received_.insert(received_.end(), chunk, chunk + n);
            continue;  // a short read is no sign that the queue is empty: look again
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0) noteFailure(errno);  // EIO when the other end is gone
        return false;                   // or 0: hung up
    }
    return true;
}

bool PosixCommDevice::driverInQueueLocked(uint32_t& count) {
    int n = 0;
    if (retryOnEintr([&] { return sys_.ioctl(fd_, FIONREAD, &n); }) != 0)
        return noteFailure(errno);
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

bool PosixCommDevice::driverOutQueueLocked(uint32_t& count) {
    int n = 0;
    if (retryOnEintr([&] { return sys_.ioctl(fd_, TIOCOUTQ, &n); }) != 0)
        return noteFailure(errno);
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

int PosixCommDevice::wireTimeMsLocked(uint32_t bytes) const {
    const uint64_t bitsPerByte = 1u + settings_.byteSize +
                                 (settings_.parity == Parity::None ? 0u : 1u) +
                                 (settings_.stopBits == StopBits::Two ? 2u : 1u);
    const uint64_t baud = settings_.baudRate ? settings_.baudRate : 9600;
    const uint64_t ms = (uint64_t{bytes} * bitsPerByte * 1000 + baud - 1) / baud;
    return static_cast<int>(std::clamp<uint64_t>(ms, 1, INT_MAX));
}

bool PosixCommDevice::clearError(QueueStatus* status) {
    // A raw termios line keeps no error state to clear; the counts are what callers
    // want from this.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    uint32_t inDriver = 0;
    uint32_t outQueue = 0;
    if (!driverInQueueLocked(inDriver) || !driverOutQueueLocked(outQueue)) return false;
    if (status) {
        status->inQueue = saturate(received_.size() + inDriver);
        status->outQueue = outQueue;
    }
    return true;
}

bool PosixCommDevice::purge(uint32_t flags) {
    // The abort bits have nothing to cancel: no read or write of ours stays pending.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    bool ok = true;
    if (flags & kPurgeRxClear) {
        received_.clear();
        if (retryOnEintr([&] { return sys_.tcflush(fd_, TCIFLUSH); }) != 0) ok = noteFailure(errno);
    }
    if (flags & kPurgeTxClear) {
        if (retryOnEintr([&] { return sys_.tcflush(fd_, TCOFLUSH); }) != 0)
            ok = noteFailure(errno);
        else
            txPending_ = false;
    }
    return ok;
}

int PosixCommDevice::read(uint8_t* buffer, std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    if (closed_) return -1;
    maxBytes = std::min<std::size_t>(maxBytes, INT_MAX);
    const std::size_t fromBuffer = std::min(maxBytes, received_.size());
    std::copy_n(received_.begin(), fromBuffer, buffer);
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(fromBuffer));
    std::size_t taken = fromBuffer;
    while (taken < maxBytes) {
        const ssize_t n =
            retryOnEintr([&] { return sys_.read(fd_, buffer + taken, maxBytes - taken); });
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) noteFailure(errno);
        // Hung up or failed: what was taken is still good; with nothing, report it.
        if (taken == 0) return -1;
        break;
    }
    return static_cast<int>(taken);
}

int PosixCommDevice::write(const uint8_t* data, std::size_t count) {
    count = std::min<std::size_t>(count, INT_MAX);
    const auto deadline = SteadyClock::now() + kWriteStall;
    std::size_t written = 0;
    for (;;) {
        int error = 0;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return -1;
            while (written < count) {
                const ssize_t n = retryOnEintr(
                    [&] { return sys_.write(fd_, data + written, count - written); });
                if (n <= 0) {
                    error = n == 0 ? EAGAIN : errno;
                    break;
                }
                written += static_cast<std::size_t>(n);
                txPending_ = true;
            }
        }
        if (written == count) return static_cast<int>(written);
        if (error != EAGAIN && error != EWOULDBLOCK) {
            noteFailure(error);
            return written ? static_cast<int>(written) : -1;
        }
        // The output queue is full: wait a little for room, then hand back the count.
        if (!waitWritable(deadline)) return static_cast<int>(written);
    }
}

bool PosixCommDevice::waitWritable(SteadyClock::time_point deadline) {
    for (;;) {
        const int left = msUntil(deadline);
        if (left == 0) return false;
        pollfd fd{fd_, POLLOUT, 0};
        const int ready = sys_.poll(&fd, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (fd.revents & POLLOUT) && !isHangUp(fd.revents);
    }
}

std::size_t PosixCommDevice::waitInput(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = deadlineAfter(timeout);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) return 0;
        const bool alive = drainLocked();
        std::size_t queued = received_.size();
        const bool full = queued >= kMaxBuffered;
        if (full) {
            uint32_t inDriver = 0;
            if (driverInQueueLocked(inDriver)) queued += inDriver;
        }
        // A full buffer cannot take more, so poll() could not wait for new bytes.
        if (queued >= count || full || !alive) return queued;
        const int left = msUntil(deadline);
        if (left == 0) return queued;

        lock.unlock();
        pollfd fd{fd_, POLLIN, 0};
        const int ready = sys_.poll(&fd, 1, left);
        const int pollError = errno;
        lock.lock();
        if (closed_) return 0;
        if (ready < 0 && pollError != EINTR) {
            noteFailure(pollError);
            return received_.size();
        }
        if (ready > 0 && isHangUp(fd.revents)) {
            drainLocked();  // poll() would answer at once from now on: end the wait here
            return received_.size();
        }
    }
}

bool PosixCommDevice::waitOutputDrained(std::chrono::milliseconds timeout) {
    const auto deadline = deadlineAfter(timeout);
    for (;;) {
        int sleepMs = 0;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            uint32_t outQueue = 0;
            if (!driverOutQueueLocked(outQueue)) return false;
            if (outQueue == 0) return true;
            // The driver has no wake-up for an empty queue: sleep about as long as the
            // line needs for what is queued, then look again.
            sleepMs = wireTimeMsLocked(outQueue);
        }
        const int left = msUntil(deadline);
        if (left == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(sleepMs, left)));
    }
}

bool PosixCommDevice::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    closed_ = true;
    received_.clear();
    // Exclusive mode belongs to the terminal, not to our descriptor: drop it so that
    // the next opener is not refused where the terminal outlives this close (a
    // pseudo-terminal does).  The lock ends with the descriptor.
    releaseExclusive(fd_);
    retryOnEintr([&] { return sys_.ioctl(fd_, TIOCNXCL, nullptr); });
    // close() is not retried: the descriptor is released even when it reports EINTR.
    const bool ok = sys_.close(fd_) == 0 || noteFailure(errno);
    sys_.close(wakeFd_);
    return ok;
}

bool PosixCommDevice::noteFailure(int error) {
    if (error != 0) lastError_.store(error, std::memory_order_relaxed);
    return false;
}

CommSysError PosixCommDevice::lastSysError() const {
    const int code = lastError_.load(std::memory_order_relaxed);
    if (code == 0) return {};
    return {code, std::generic_category().message(code)};
}

}  // namespace platform
