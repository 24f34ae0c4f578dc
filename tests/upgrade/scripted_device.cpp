/*
 * Plays the far end of a serial link from a script. write() logs the bytes and, when the log ends
 * with a known command, queues its answer pieces with the times they fall due; the reading methods
 * first move due pieces into the received bytes and then look at those. All of this lives in the
 * ScriptedPort, under its mutex, so it outlasts the ScriptedDevice that openCommDevice hands out.
 * Waiting calls sleep on one condition variable, which a write, a new event mask or a close wakes.
 * The backend's factory uses the ScriptedBackend itself, so that object must live as long as ports
 * are opened.
 */
#include "scripted_device.h"

namespace testing_support {

using Clock = std::chrono::steady_clock;

// A second script for the same command replaces the first; pieces already queued are not touched.
void ScriptedPort::answer(const std::string& command, std::vector<ReplyPiece> pieces) {
    std::lock_guard lock(mutex_);
    answers_[command] = std::move(pieces);
}

std::string ScriptedPort::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

int ScriptedPort::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

void ScriptedPort::moveDueLocked() {
    const auto now = Clock::now();
    // Stops at the first piece not yet due, so a piece behind it waits even if its own time has
    // come; the caller holds mutex_.
    while (!pending_.empty() && pending_.front().due <= now) {
        received_ += pending_.front().bytes;
        pending_.pop_front();
    }
}

class ScriptedDevice : public platform::CommDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<ScriptedPort> port) : port_(std::move(port)) {}
    ~ScriptedDevice() override { close(); }

    bool hasModemLines() const override { return false; }
    bool setQueueSizes(uint32_t, uint32_t) override { return true; }
    bool getLineSettings(platform::LineSettings& s) override { s = settings_; return true; }
    bool setLineSettings(const platform::LineSettings& s) override { settings_ = s; return true; }
    bool getTimeouts(platform::Timeouts& t) override { t = timeouts_; return true; }
    bool setTimeouts(const platform::Timeouts& t) override { timeouts_ = t; return true; }

    bool setEventMask(uint32_t mask) override {
        std::lock_guard lock(port_->mutex_);
        port_->eventMask_ = mask;
        ++port_->maskGeneration_;
        port_->changed_.notify_all();
        return true;
    }

    bool waitEvent(uint32_t& events) override {
        std::unique_lock lock(port_->mutex_);
        // Remembered so that a mask set during the wait, even the same value again, ends it with
        // events 0; input that is already there is reported first.
        const uint64_t generation = port_->maskGeneration_;
        for (;;) {
            if (!port_->open_) return false;
            port_->moveDueLocked();
            if (!port_->received_.empty() && (port_->eventMask_ & platform::kEventRxChar)) {
                events = platform::kEventRxChar;
                return true;
            }
            if (port_->maskGeneration_ != generation) {
                events = 0;
                return true;
            }
            // Nobody notifies when a queued piece falls due, so the wait has to end by itself at
            // that time.
            if (port_->pending_.empty()) port_->changed_.wait(lock);
            else port_->changed_.wait_until(lock, port_->pending_.front().due);
        }
    }

    bool clearError(platform::QueueStatus* status) override {
        std::lock_guard lock(port_->mutex_);
        port_->moveDueLocked();
        if (status) *status = {static_cast<uint32_t>(port_->received_.size()), 0};
        return true;
    }

    bool purge(uint32_t flags) override {
        std::lock_guard lock(port_->mutex_);
        if (flags & platform::kPurgeRxClear) {
            // Due pieces are moved first so that the purge drops them too; pieces due later still
            // arrive.
            port_->moveDueLocked();
            port_->received_.clear();
        }
        return true;
    }

    int read(uint8_t* buffer, std::size_t maxBytes) override {
        std::lock_guard lock(port_->mutex_);
        port_->moveDueLocked();
        const std::size_t n = std::min(maxBytes, port_->received_.size());
        std::copy_n(port_->received_.begin(), n, buffer);
        port_->received_.erase(0, n);
        return static_cast<int>(n);
    }

    int write(const uint8_t* data, std::size_t count) override {
        std::lock_guard lock(port_->mutex_);
        port_->written_.append(reinterpret_cast<const char*>(data), count);
        // Only the end of the whole log is compared, after each write: "AB" sent as "A" then "B"
        // matches, while "ABC" in one write does not.
        for (auto& [command, pieces] : port_->answers_) {
            const auto& w = port_->written_;
            if (w.size() >= command.size() &&
                w.compare(w.size() - command.size(), command.size(), command) == 0) {
                auto due = Clock::now();
                for (const auto& piece : pieces) {
                    // Delays add up: pieces of 10 ms and 20 ms fall due 10 ms and 30 ms after the
                    // write.
                    due += piece.delay;
                    port_->pending_.push_back({due, piece.bytes});
                }
            }
        }
        port_->changed_.notify_all();
        return static_cast<int>(count);
    }

    std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) override {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(port_->mutex_);
        for (;;) {
            port_->moveDueLocked();
            if (port_->received_.size() >= count || Clock::now() >= deadline) break;
            auto until = deadline;
            if (!port_->pending_.empty()) until = std::min(until, port_->pending_.front().due);
            port_->changed_.wait_until(lock, until);
        }
        return port_->received_.size();
    }

    bool waitOutputDrained(std::chrono::milliseconds) override { return true; }

    bool close() override {
        std::lock_guard lock(port_->mutex_);
        // The device's own flag makes a second close, such as the destructor's, return here;
        // otherwise it could free the port under a device opened since.
        if (!open_) return false;
        open_ = false;
        port_->open_ = false;
        port_->changed_.notify_all();
        return true;
    }

    bool open_ = true;

private:
    std::shared_ptr<ScriptedPort> port_;
    platform::LineSettings settings_;
    platform::Timeouts timeouts_;
};

ScriptedBackend::ScriptedBackend() {
    platform::registerCommBackend("script:", [this](const std::string& rest,
                                                    platform::CommFailure* failure)
                                                 -> std::unique_ptr<platform::CommDevice> {
        auto p = port(rest);
        std::lock_guard lock(p->mutex_);
        if (p->failOpen || p->open_) {
            if (failure) failure->kind = platform::CommErrorKind::Busy;
            return nullptr;
        }
        p->open_ = true;
        ++p->opens_;
        return std::make_unique<ScriptedDevice>(p);
    });
}

ScriptedBackend::~ScriptedBackend() { platform::unregisterCommBackend("script:"); }

std::shared_ptr<ScriptedPort> ScriptedBackend::port(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& p = ports_[name];
    if (!p) p = std::make_shared<ScriptedPort>();
    return p;
}

}  // namespace testing_support
