// The scripted fake device (see fake_comm_device.h).
#include "tests/support/fake_comm_device.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace fake {

namespace {

// Guards the registry below. Its weak pointers let a line die with its last user instead of being
// kept for the whole run.
std::mutex g_linesMutex;
std::map<std::string, std::weak_ptr<FakeLine>>& registeredLines() {
    static std::map<std::string, std::weak_ptr<FakeLine>> registered;
    return registered;
}

std::string hexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string describe(const platform::LineSettings& s) {
    const char parity = s.parity == platform::Parity::Even  ? 'E'
                        : s.parity == platform::Parity::Odd ? 'O'
                                                            : 'N';
    return "lines " + std::to_string(s.baudRate) + " " + std::to_string(s.byteSize) + parity +
           (s.stopBits == platform::StopBits::One ? "1" : "2") + " dtr=" + (s.dtr ? "1" : "0") +
           " rts=" + (s.rts ? "1" : "0");
}

}  // namespace

// Two digits and a space per byte, with the last space removed: 0x80, 0x0A gives "80 0A", and no
// bytes give an empty text.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// One opening of a FakeLine. Apart from closed_ it keeps its state in the line, under the line's
// mutex, so the test can look at it from another thread and after the close. record() takes that
// mutex itself, which is why the methods call it before they lock.
class FakeCommDevice : public platform::CommDevice {
public:
    explicit FakeCommDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    ~FakeCommDevice() override {
        if (!closed_) close();
    }

    bool hasModemLines() const override { return true; }

    bool setQueueSizes(uint32_t in, uint32_t out) override {
        line_->record("queues " + std::to_string(in) + " " + std::to_string(out));
        return !line_->failQueueSizes;
    }

    bool getLineSettings(platform::LineSettings& settings) override {
        std::lock_guard lock(line_->mutex_);
        // The settings are filled in even when the call is told to fail; the return value alone
        // tells the caller.
        settings = line_->lines_;
        return !line_->failGetLines;
    }

    bool setLineSettings(const platform::LineSettings& settings) override {
        // Logged before the failure switch is looked at, so a refused attempt appears in the log
        // too, while lines_ keeps its old value.
        line_->record(describe(settings));
        if (line_->failSetLines) return false;
        std::lock_guard lock(line_->mutex_);
        line_->lines_ = settings;
        line_->changed();
        return true;
    }

    bool getTimeouts(platform::Timeouts& timeouts) override {
        std::lock_guard lock(line_->mutex_);
        timeouts = line_->timeouts_;
        return !line_->failGetTimeouts;
    }

    bool setTimeouts(const platform::Timeouts& t) override {
        line_->record("timeouts " + std::to_string(t.readIntervalMs) + " " +
                      std::to_string(t.readTotalMultiplierMs) + " " + std::to_string(t.readTotalConstantMs) +
                      " " + std::to_string(t.writeTotalMultiplierMs) + " " +
                      std::to_string(t.writeTotalConstantMs));
        if (line_->failSetTimeouts) return false;
        std::lock_guard lock(line_->mutex_);
        line_->timeouts_ = t;
        return true;
    }

    bool setEventMask(uint32_t mask) override {
        line_->record("mask " + hexWord(mask));
        std::lock_guard lock(line_->mutex_);
        line_->eventMask_ = mask;
        // The generation changes even when the mask is set to the value it had, so a waitEvent in
        // progress ends on each call. maskCleared_ stays set until the next open, and releases a
        // held first wait.
        ++line_->maskGeneration_;
        if (mask == 0) line_->maskCleared_ = true;
        line_->changed();
        return true;
    }

    bool waitEvent(uint32_t& events) override {
        events = 0;
        std::unique_lock lock(line_->mutex_);
        // Counted and announced before blocking, so a test can wait until a thread is really
        // inside waitEvent.
        ++line_->waiters_;
        line_->changed();
        // A held first wait ignores input and mask changes other than a clear; it goes on when the
        // mask is set to 0 or the line closes.
        if (line_->holdFirstEventWait && !line_->firstWaitHeld_) {
            line_->firstWaitHeld_ = true;
            line_->changed_.wait(lock, [&] { return line_->maskCleared_ || !line_->open_; });
        }
        // Read after the hold, so the clear that released a held wait does not count as a change
        // here. Such a wait goes on until the next mask change, the close or input the mask asks
        // for.
        const uint64_t generation = line_->maskGeneration_;
        for (;;) {
            line_->moveDueLocked();
            if (!line_->open_ || line_->maskGeneration_ != generation ||
                ((line_->eventMask_ & platform::kEventRxChar) && !line_->input_.empty())) {
                break;
            }
            // An answer on the way wakes the wait when it is due.
            if (line_->pending_.empty()) line_->changed_.wait(lock);
            else line_->changed_.wait_until(lock, line_->pending_.front().due);
        }
        --line_->waiters_;
        line_->changed();
        if (!line_->open_) return false;
        // A wait ended by a mask change returns true with events still 0, as WaitCommEvent does,
        // so callers must cope with a wake-up that carries no event.
        if ((line_->eventMask_ & platform::kEventRxChar) && !line_->input_.empty()) {
            events = platform::kEventRxChar;
        }
        return true;
    }

    bool clearError(platform::QueueStatus* status) override {
        std::lock_guard lock(line_->mutex_);
        line_->moveDueLocked();
        if (status) {
            status->inQueue = static_cast<uint32_t>(line_->input_.size());
            status->outQueue = 0;
        }
        return true;
    }

    bool purge(uint32_t flags) override {
        line_->record("purge " + hexWord(flags));
        std::lock_guard lock(line_->mutex_);
        // Answers already due count as received and are cleared with the input. Those due later
        // stay in pending_ and still arrive after the purge.
        line_->moveDueLocked();
        if (flags & platform::kPurgeRxClear) line_->input_.clear();
        line_->purges_.push_back(flags);
        line_->changed();
        return true;
    }

    int read(uint8_t* buffer, std::size_t maxBytes) override {
        std::lock_guard lock(line_->mutex_);
        line_->moveDueLocked();
        std::size_t n = 0;
        // Never waits, whatever timeouts were set: it takes what is there, up to maxBytes, and
        // returns 0 when the input is empty.
        while (n < maxBytes && !line_->input_.empty()) {
            buffer[n++] = line_->input_.front();
            line_->input_.pop_front();
        }
        line_->changed();
        return static_cast<int>(n);
    }

    int write(const uint8_t* data, std::size_t count) override {
        {
            // The lock ends with this block, because onWrite below gets the line and may call
            // members that lock, such as feed.
            std::lock_guard lock(line_->mutex_);
            line_->written_.insert(line_->written_.end(), data, data + count);
            line_->writeSizes_.push_back(count);
            line_->queueAnswersLocked();
            line_->changed();
        }
        if (line_->onWrite) {
            for (std::size_t i = 0; i < count; ++i) line_->onWrite(*line_, data[i]);
        }
        return static_cast<int>(count);
    }

    std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) override {
        line_->record("waitInput " + std::to_string(count) + " " + std::to_string(timeout.count()));
        // Called without the lock and only when input is short, so the hook can feed its answer
        // before the wait starts. The deadline is set afterwards and does not include the hook's
        // time.
        if (line_->inputSize() < count && line_->onWaitInput) line_->onWaitInput(*line_, count);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(line_->mutex_);
        for (;;) {
            line_->moveDueLocked();
            // With nothing pending the wait returns at once instead of sitting out the timeout,
            // which keeps tests of a silent device fast.
            if (line_->input_.size() >= count || line_->pending_.empty() ||
                std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            // Sleeps to the next due answer or the deadline, whichever is first. With 50 ms left
            // and an answer due in 20 ms it wakes after 20 and looks again.
            line_->changed_.wait_until(lock, std::min(deadline, line_->pending_.front().due));
        }
        // The whole queue size, which may be below count after a timeout or above it when more has
        // arrived.
        return line_->input_.size();
    }

    bool waitOutputDrained(std::chrono::milliseconds timeout) override {
        line_->record("drain " + std::to_string(timeout.count()));
        return true;
    }

    bool close() override {
        // A second close is refused and not logged. The destructor checks the same flag, so the
        // log shows one "close" per device.
        if (closed_) return false;
        closed_ = true;
        line_->record("close");
        std::lock_guard lock(line_->mutex_);
        // The line is freed even when failClose makes the call report failure, so it can be opened
        // again. The change wakes a waitEvent, which then returns false.
        line_->open_ = false;
        line_->changed();
        return !line_->failClose;
    }

private:
    std::shared_ptr<FakeLine> line_;
    bool closed_ = false;
};

std::shared_ptr<FakeLine> FakeLine::attach(const std::string& name) {
    static std::once_flag registered;
    // The "fake:" backend is registered once per process, however many lines are attached; it
    // finds each line by name when a port is opened.
    std::call_once(registered, [] {
        platform::registerCommBackend(
            "fake:", [](const std::string& rest, platform::CommFailure* failure)
                         -> std::unique_ptr<platform::CommDevice> {
                // Declared outside the locked block on purpose. If this turns out to be the last
                // owner, ~FakeLine runs when it goes, and that takes g_linesMutex again.
                std::shared_ptr<FakeLine> line;
                {
                    std::lock_guard lock(g_linesMutex);
                    auto it = registeredLines().find(rest);
                    if (it != registeredLines().end()) line = it->second.lock();
                }
                if (line) {
                    if (auto device = line->open()) return device;
                }
                // A line that exists but refused, being open already or told to fail, is reported
                // as Busy; an unknown or dead name as NotFound.
                if (failure && line) {
                    failure->kind = platform::CommErrorKind::Busy;
                    failure->message = "fake line " + rest + " is held";
                } else if (failure) {
                    failure->kind = platform::CommErrorKind::NotFound;
                    failure->message = "no fake line " + rest;
                }
                return nullptr;
            });
    });
    std::shared_ptr<FakeLine> line(new FakeLine(name));
    std::lock_guard lock(g_linesMutex);
    // Attaching a name again replaces the earlier entry: later opens reach the new line, even if
    // the old one is still alive.
    registeredLines()[name] = line;
    return line;
}

FakeLine::~FakeLine() {
    std::lock_guard lock(g_linesMutex);
    auto it = registeredLines().find(name_);
    // The entry may by now belong to a newer line with the same name. Only an expired one is
    // erased, so the old line's end does not unregister its successor.
    if (it != registeredLines().end() && it->second.expired()) registeredLines().erase(it);
}

std::unique_ptr<platform::CommDevice> FakeLine::open() {
    record("open " + name_);
    std::lock_guard lock(mutex_);
    if (failOpen || open_) return nullptr;  // refused, as a port already held is
    ++opens_;
    open_ = true;
    // The mask state starts fresh with each opening, while the log, the written bytes and unread
    // input carry over from the one before.
    maskCleared_ = false;
    eventMask_ = 0;
    changed();
    // The device shares ownership, so the line outlives the test's own pointer while the port is
    // open.
    return std::make_unique<FakeCommDevice>(shared_from_this());
}

// Called with mutex_ held. The count lets waitUntil notice a change that happened while it was not
// waiting.
void FakeLine::changed() {
    ++version_;
    changed_.notify_all();
}

void FakeLine::moveDueLocked() {
    const auto now = std::chrono::steady_clock::now();
    bool moved = false;
    // Stops at the first piece that is not due, so pieces arrive in the order they were queued,
    // even if a later one has an earlier time.
    while (!pending_.empty() && pending_.front().due <= now) {
        input_.insert(input_.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
        pending_.pop_front();
        moved = true;
    }
    if (moved) changed();
}

void FakeLine::queueAnswersLocked() {
    for (const auto& [command, pieces] : answers_) {
        // Compares the command with the tail of everything written so far, so one sent byte by
        // byte matches on its last byte. The size test comes first to keep std::equal inside
        // written_. This runs once per write, so a command followed by more bytes in the same
        // write does not match.
        const bool endsWithCommand =
            command.size() <= written_.size() &&
            std::equal(command.rbegin(), command.rend(), written_.rbegin(),
                       [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
        if (!endsWithCommand) continue;
        auto due = std::chrono::steady_clock::now();
        for (const ReplyPiece& piece : pieces) {
            // Delays add up from piece to piece: 10 ms and then 20 ms arrive 10 and 30 ms after
            // the write.
            due += piece.delay;
            pending_.push_back({due, piece.bytes});
        }
    }
}

void FakeLine::answer(const std::string& command, std::vector<ReplyPiece> pieces) {
    std::lock_guard lock(mutex_);
    // A second script for the same command replaces the first.
    answers_[command] = std::move(pieces);
}

void FakeLine::record(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
    changed();
}

void FakeLine::feed(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    // Goes straight into the input, ahead of scripted pieces still waiting for their time.
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    changed();
}

std::vector<uint8_t> FakeLine::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::string FakeLine::writtenText() const {
    std::lock_guard lock(mutex_);
    return std::string(written_.begin(), written_.end());
}

void FakeLine::clearWritten() {
    std::lock_guard lock(mutex_);
    // Command matching starts afresh too: bytes written before the clear no longer count towards a
    // command.
    written_.clear();
    writeSizes_.clear();
}

std::vector<std::size_t> FakeLine::writeSizes() const {
    std::lock_guard lock(mutex_);
    return writeSizes_;
}

std::vector<std::string> FakeLine::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FakeLine::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

platform::LineSettings FakeLine::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

uint32_t FakeLine::eventMask() const {
    std::lock_guard lock(mutex_);
    return eventMask_;
}

int FakeLine::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

bool FakeLine::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int FakeLine::purgesWith(uint32_t flags) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    // Counts purges whose flags are exactly these; one with further flags set is not included.
    for (uint32_t f : purges_) count += f == flags ? 1 : 0;
    return count;
}

bool FakeLine::waitUntil(const std::function<bool(const FakeLine&)>& ready,
                         std::chrono::milliseconds deadline) const {
    // `ready` reads the line through its public (locking) members, so the lock is
    // dropped around each test; the change count catches a change made meanwhile.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(mutex_);
    for (;;) {
        const uint64_t seen = version_;
        lock.unlock();
        const bool done = ready(*this);
        lock.lock();
        if (done) return true;
        // When the time is up without a change, the condition is tested once more, again without
        // the lock, and that result is returned.
        if (!changed_.wait_until(lock, until, [&] { return version_ != seen; })) {
            lock.unlock();
            return ready(*this);
        }
    }
}

int FakeLine::waitersInWaitEvent() const {
    std::lock_guard lock(mutex_);
    // Includes a thread kept in the held first wait.
    return waiters_;
}

std::size_t FakeLine::inputSize() const {
    std::lock_guard lock(mutex_);
    // Scripted pieces that are due but not yet moved are not counted; a device call such as read
    // or clearError moves them.
    return input_.size();
}

}  // namespace fake
