// The slow link (see slow_link.h).
#include "tests/support/slow_link.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_linksMutex;
std::map<std::string, std::weak_ptr<SlowLink>>& links() {
    static std::map<std::string, std::weak_ptr<SlowLink>> registered;
    return registered;
}

std::shared_ptr<SlowLink> lookup(const std::string& name) {
    std::lock_guard lock(g_linksMutex);
    const auto it = links().find(name);
    return it == links().end() ? nullptr : it->second.lock();
}

constexpr uint32_t kPurgeTransmit = platform::kPurgeTxAbort | platform::kPurgeTxClear;
constexpr uint32_t kPurgeReceive = platform::kPurgeRxAbort | platform::kPurgeRxClear;
// How long the taking thread waits for the interface at a time: what closing waits
// for it at most.
constexpr std::chrono::milliseconds kTakeSlice{20};

}  // namespace

// The open handle: the target's handle, and the bytes on the way and arrived.
class SlowLinkDevice final : public platform::CommDevice {
public:
    SlowLinkDevice(std::shared_ptr<SlowLink> link, std::unique_ptr<platform::CommDevice> inner)
        : link_(std::move(link)), inner_(std::move(inner)) {
        taker_ = std::thread([this] { takeFromInterface(); });
    }
    ~SlowLinkDevice() override { close(); }

    bool hasModemLines() const override { return inner_->hasModemLines(); }
    bool setQueueSizes(uint32_t in, uint32_t out) override { return inner_->setQueueSizes(in, out); }
    bool getLineSettings(platform::LineSettings& s) override { return inner_->getLineSettings(s); }
    bool setLineSettings(const platform::LineSettings& s) override { return inner_->setLineSettings(s); }
    bool getTimeouts(platform::Timeouts& t) override { return inner_->getTimeouts(t); }
    bool setTimeouts(const platform::Timeouts& t) override { return inner_->setTimeouts(t); }

    bool setEventMask(uint32_t mask) override {
        std::lock_guard lock(mutex_);
        mask_ = mask;
        ++maskGeneration_;
        changed_.notify_all();
        return !closed_;
    }

    bool waitEvent(uint32_t& events) override {
        std::unique_lock lock(mutex_);
        const uint64_t generation = maskGeneration_;
        for (;;) {
            moveArrivedLocked();
            if (closed_) return false;
            if ((mask_ & platform::kEventRxChar) != 0 && !arrived_.empty()) {
                events = platform::kEventRxChar;
                return true;
            }
            if (maskGeneration_ != generation) {
                events = 0;
                return true;
            }
            if (onTheWay_.empty()) {
                changed_.wait(lock);
            } else {
                changed_.wait_until(lock, onTheWay_.front().due);
            }
        }
    }

    bool clearError(platform::QueueStatus* status) override {
        platform::QueueStatus inner;
        const bool ok = inner_->clearError(&inner);
        std::lock_guard lock(mutex_);
        moveArrivedLocked();
        if (status) {
            status->inQueue = static_cast<uint32_t>(arrived_.size());
            status->outQueue = inner.outQueue;
        }
        return ok && !closed_;
    }

    bool purge(uint32_t flags) override {
        bool ok = true;
        if (flags & kPurgeTransmit) ok = inner_->purge(flags & kPurgeTransmit);
        if (flags & kPurgeReceive) {
            std::size_t dropped = 0;
            {
                std::lock_guard lock(mutex_);
                moveArrivedLocked();
                dropped = arrived_.size();
                arrived_.clear();
            }
            link_->purged(dropped);
        }
        return ok;
    }

    int read(uint8_t* buffer, std::size_t maxBytes) override {
        std::lock_guard lock(mutex_);
        if (closed_) return -1;
        moveArrivedLocked();
        const std::size_t count = std::min(maxBytes, arrived_.size());
        std::copy_n(arrived_.begin(), count, buffer);
        arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<int>(count);
    }

    int write(const uint8_t* data, std::size_t count) override {
        // Before the target sees the bytes: the simulated interface answers at once.
        link_->hostWrote(count);
        return inner_->write(data, count);
    }

    std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) override {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(mutex_);
        for (;;) {
            moveArrivedLocked();
            if (arrived_.size() >= count || closed_) return arrived_.size();
            if (Clock::now() >= deadline) {
                const std::size_t queued = arrived_.size();
                if (!onTheWay_.empty() && link_->takeLandAsTheWaitEnds()) {
                    for (const Byte& b : onTheWay_) arrived_.push_back(b.value);
                    onTheWay_.clear();
                    lastDue_ = Clock::now();
                }
                return queued;
            }
            const auto next = onTheWay_.empty() ? deadline : std::min(deadline, onTheWay_.front().due);
            changed_.wait_until(lock, next);
        }
    }

    bool waitOutputDrained(std::chrono::milliseconds timeout) override {
        return inner_->waitOutputDrained(timeout);
    }

    bool close() override {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            closed_ = true;
            changed_.notify_all();
        }
        if (taker_.joinable()) taker_.join();
        return inner_->close();
    }

    platform::CommSysError lastSysError() const override { return inner_->lastSysError(); }

private:
    struct Byte {
        Clock::time_point due;
        uint8_t value;
    };

    void moveArrivedLocked() {
        const auto now = Clock::now();
        while (!onTheWay_.empty() && onTheWay_.front().due <= now) {
            arrived_.push_back(onTheWay_.front().value);
            onTheWay_.pop_front();
        }
    }

    // Takes every byte from the interface as it comes and notes when it is due.
    void takeFromInterface() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (closed_) return;
            }
            const auto asked = Clock::now();
            const std::size_t queued = inner_->waitInput(1, kTakeSlice);
            uint8_t piece[512];
            const int got = queued > 0 ? inner_->read(piece, std::min(queued, sizeof piece)) : 0;
            if (got <= 0) {
                // A target that fails at once (it vanished) is asked again a slice later.
                if (Clock::now() - asked < std::chrono::milliseconds(1)) {
                    std::this_thread::sleep_for(kTakeSlice);
                }
                continue;
            }
            const auto now = Clock::now();
            const auto extra = link_->extraForInterfaceBytes(static_cast<std::size_t>(got));
            std::lock_guard lock(mutex_);
            const auto due = std::max(now + link_->delay() + extra, lastDue_);
            lastDue_ = due;
            for (int i = 0; i < got; ++i) onTheWay_.push_back({due, piece[i]});
            changed_.notify_all();
        }
    }

    std::shared_ptr<SlowLink> link_;
    std::unique_ptr<platform::CommDevice> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Byte> onTheWay_;
    std::deque<uint8_t> arrived_;
    Clock::time_point lastDue_{};
    uint32_t mask_ = 0;
    uint64_t maskGeneration_ = 0;
    bool closed_ = false;
    std::thread taker_;
};

std::shared_ptr<SlowLink> SlowLink::attach(const std::string& name, std::string target,
                                           std::chrono::milliseconds delay) {
    platform::registerCommBackend(kSlowLinkPrefix, &SlowLink::open);
    std::shared_ptr<SlowLink> link(new SlowLink(name, std::move(target), delay));
    std::lock_guard lock(g_linksMutex);
    links()[name] = link;
    return link;
}

SlowLink::~SlowLink() {
    std::lock_guard lock(g_linksMutex);
    const auto it = links().find(name_);
    if (it != links().end() && it->second.expired()) links().erase(it);
}

std::unique_ptr<platform::CommDevice> SlowLink::open(const std::string& name,
                                                     platform::CommFailure* failure) {
    std::shared_ptr<SlowLink> link = lookup(name);
    if (!link) {
        if (failure) {
            failure->kind = platform::CommErrorKind::NotFound;
            failure->sysError = 0;
            failure->message = kSlowLinkPrefix + name + ": no slow link attached";
        }
        return nullptr;
    }
    std::unique_ptr<platform::CommDevice> inner = platform::openCommDevice(link->target_, failure);
    if (!inner) return nullptr;
    return std::make_unique<SlowLinkDevice>(std::move(link), std::move(inner));
}

void SlowLink::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::chrono::milliseconds SlowLink::delay() const {
    std::lock_guard lock(mutex_);
    return delay_;
}

void SlowLink::delayAnswer(std::chrono::milliseconds extra, uint32_t afterHostBytes) {
    std::lock_guard lock(mutex_);
    extra_ = extra;
    armAfterHostBytes_ = afterHostBytes;
    armed_ = afterHostBytes > 0;
    late_ = afterHostBytes == 0;
    lateSeen_ = false;
}

uint64_t SlowLink::bytesFromInterface() const {
    std::lock_guard lock(mutex_);
    return fromInterface_;
}

uint64_t SlowLink::bytesPurged() const {
    std::lock_guard lock(mutex_);
    return purged_;
}

void SlowLink::hostWrote(std::size_t count) {
    std::lock_guard lock(mutex_);
    // The host speaks again: the late answer, once begun, is over.
    if (late_ && lateSeen_) late_ = false;
    if (!armed_) return;
    if (count >= armAfterHostBytes_) {
        armed_ = false;
        late_ = true;
        lateSeen_ = false;
    } else {
        armAfterHostBytes_ -= static_cast<uint32_t>(count);
    }
}

std::chrono::milliseconds SlowLink::extraForInterfaceBytes(std::size_t count) {
    std::lock_guard lock(mutex_);
    fromInterface_ += count;
    if (!late_) return std::chrono::milliseconds(0);
    lateSeen_ = true;
    return extra_;
}

void SlowLink::landAsTheWaitEnds() {
    std::lock_guard lock(mutex_);
    landAsTheWaitEnds_ = true;
}

bool SlowLink::takeLandAsTheWaitEnds() {
    std::lock_guard lock(mutex_);
    const bool land = landAsTheWaitEnds_;
    landAsTheWaitEnds_ = false;
    return land;
}

void SlowLink::purged(std::size_t count) {
    std::lock_guard lock(mutex_);
    purged_ += count;
}

}  // namespace test_support
