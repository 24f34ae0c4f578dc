// The registry of attached simulated interfaces and the port handle that reaches
// one of them.
#include "sim/sim_backend.h"

#include <map>
#include <mutex>

namespace sim {

// The port handle: every call goes to the device with the session it was opened as.
class SimCommDevice final : public platform::CommDevice {
public:
    static std::unique_ptr<platform::CommDevice> open(const std::string& name,
                                                      platform::CommFailure* failure);

    SimCommDevice(std::shared_ptr<QuillonSim> device, uint64_t session)
        : device_(std::move(device)), session_(session) {}
    ~SimCommDevice() override { device_->hostClose(session_); }

    bool hasModemLines() const override { return true; }
    // The simulated driver keeps queues as long as needed.
    bool setQueueSizes(uint32_t, uint32_t) override {
        platform::Timeouts unused;
        return device_->hostGetTimeouts(session_, unused);
    }
    bool getLineSettings(platform::LineSettings& s) override { return device_->hostGetSettings(session_, s); }
    bool setLineSettings(const platform::LineSettings& s) override { return device_->hostSetSettings(session_, s); }
    bool getTimeouts(platform::Timeouts& t) override { return device_->hostGetTimeouts(session_, t); }
    bool setTimeouts(const platform::Timeouts& t) override { return device_->hostSetTimeouts(session_, t); }
    bool setEventMask(uint32_t mask) override { return device_->hostSetEventMask(session_, mask); }
    bool waitEvent(uint32_t& events) override { return device_->hostWaitEvent(session_, events); }
    bool clearError(platform::QueueStatus* status) override { return device_->hostClearError(session_, status); }
    bool purge(uint32_t flags) override { return device_->hostPurge(session_, flags); }
    int read(uint8_t* buffer, std::size_t maxBytes) override {
        return device_->hostRead(session_, buffer, maxBytes);
    }
    int write(const uint8_t* data, std::size_t count) override {
        return device_->hostWrite(session_, data, count);
    }
    std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) override {
        return device_->hostWaitInput(session_, count, timeout);
    }
    bool waitOutputDrained(std::chrono::milliseconds timeout) override {
        return device_->hostWaitOutputDrained(session_, timeout);
    }
    // A vanished device's handle still closes: the handle is released all the same.
    bool close() override { return device_->hostClose(session_); }

private:
    std::shared_ptr<QuillonSim> device_;
    uint64_t session_;
};

namespace {

std::mutex g_mutex;
std::map<std::string, std::shared_ptr<QuillonSim>>& attached() {
    static std::map<std::string, std::shared_ptr<QuillonSim>> m;
    return m;
}

void fail(platform::CommFailure* failure, platform::CommErrorKind kind, std::string message) {
    if (!failure) return;
    failure->kind = kind;
    failure->sysError = 0;
    failure->message = std::move(message);
}

std::unique_ptr<platform::CommDevice> openSim(const std::string& name, platform::CommFailure* failure) {
    return SimCommDevice::open(name, failure);
}

}  // namespace

std::unique_ptr<platform::CommDevice> SimCommDevice::open(const std::string& name,
                                                          platform::CommFailure* failure) {
    std::shared_ptr<QuillonSim> device = attachedSim(name);
    const std::string port = kSimPortPrefix + name;
    if (!device) {
        fail(failure, platform::CommErrorKind::NotFound, port + ": no simulated interface attached");
        return nullptr;
    }
    uint64_t session = 0;
    switch (device->hostOpen(session)) {
    case QuillonSim::OpenResult::NotFound:
        fail(failure, platform::CommErrorKind::NotFound, port + ": the simulated interface is unplugged");
        return nullptr;
    case QuillonSim::OpenResult::Busy:
        fail(failure, platform::CommErrorKind::Busy, port + ": already open");
        return nullptr;
    case QuillonSim::OpenResult::Ok: break;
    }
    return std::make_unique<SimCommDevice>(std::move(device), session);
}

void installSimBackend() {
    platform::registerCommBackend(kSimPortPrefix, openSim);
}

void attachSim(const std::string& name, std::shared_ptr<QuillonSim> device) {
    std::lock_guard lock(g_mutex);
    attached()[name] = std::move(device);
}

void detachSim(const std::string& name) {
    std::lock_guard lock(g_mutex);
    attached().erase(name);
}

std::shared_ptr<QuillonSim> attachedSim(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto it = attached().find(name);
    return it == attached().end() ? nullptr : it->second;
}

ScopedSim::ScopedSim(std::string name, std::shared_ptr<QuillonSim> device)
    : name_(std::move(name)), device_(std::move(device)) {
    installSimBackend();
    attachSim(name_, device_);
}

ScopedSim::~ScopedSim() { detachSim(name_); }

}  // namespace sim
