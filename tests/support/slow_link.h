// A slow link for tests and benchmarks: a port that stands between the serial classes
// and another port (the simulated interface, usually) and delivers every byte the
// interface sends a fixed time late, as a USB hub, a loaded host or a network link
// (RFC 2217) does.  Bytes towards the interface pass at once.
//
// A link attached under NAME ("slow:NAME") opens its target port ("sim:forte") when
// the classes open it.  A thread of the open handle takes each byte from the target
// as soon as the interface sends it and notes when it is due: the moment it was sent
// plus the delay.  Until then the byte is on the way: the classes do not see it, and
// purging the receive side does not remove it (a purge empties only what has
// arrived).  Bytes stay in order: a byte is never due before the one sent ahead of it.
//
// One answer can be made later still (delayAnswer): the bytes the interface sends
// after the host has written a given number of further bytes, up to the host's next
// write, come `extra` later than the rest.  And a late answer can be made to land
// just as a wait for it gives up (landAsTheWaitEnds).
//
// Time is real (steady clock), as the deadlines of the classes' waits for bytes are;
// a ScaledClock in a test shortens the fixed pauses and leaves this link alone.
//
// Thread safety: a link may be changed from any thread; an open handle follows the
// contract of platform::CommDevice.
#pragma once

#include "platform/comm/comm.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace test_support {

inline constexpr const char* kSlowLinkPrefix = "slow:";

class SlowLink : public std::enable_shared_from_this<SlowLink> {
public:
    // Registers the "slow:" backend (once) and a link under `name` to `target`.  The
    // link stays registered until it is destroyed.
    static std::shared_ptr<SlowLink> attach(const std::string& name, std::string target,
                                            std::chrono::milliseconds delay);
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // "slow:NAME", the port name to open.
    std::string portName() const { return kSlowLinkPrefix + name_; }

    void setDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds delay() const;
    // The answer that follows the host's next `afterHostBytes` bytes (0: the next
    // bytes the interface sends) comes `extra` later than the delay.  Once.
    void delayAnswer(std::chrono::milliseconds extra, uint32_t afterHostBytes = 0);
    // The next wait for bytes that ends without them while bytes are on the way: those
    // bytes arrive just as it gives up (after it has returned).  Once.
    void landAsTheWaitEnds();
    // Bytes the interface sent through the link so far, and how many of them were
    // thrown away by the classes' receive purges after they had arrived.
    uint64_t bytesFromInterface() const;
    uint64_t bytesPurged() const;

private:
    friend class SlowLinkDevice;
    SlowLink(std::string name, std::string target, std::chrono::milliseconds delay)
        : name_(std::move(name)), target_(std::move(target)), delay_(delay) {}
    static std::unique_ptr<platform::CommDevice> open(const std::string& name,
                                                      platform::CommFailure* failure);

    // Called by the open handle.
    void hostWrote(std::size_t count);
    // The extra delay for bytes taken from the interface now.
    std::chrono::milliseconds extraForInterfaceBytes(std::size_t count);
    void purged(std::size_t count);
    // True once after landAsTheWaitEnds.
    bool takeLandAsTheWaitEnds();

    const std::string name_;
    const std::string target_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds extra_{0};
    uint32_t armAfterHostBytes_ = 0;
    bool armed_ = false;     // delayAnswer waits for its host bytes
    bool late_ = false;      // the late answer is being taken
    bool lateSeen_ = false;  // ... and at least one byte of it was
    bool landAsTheWaitEnds_ = false;
    uint64_t fromInterface_ = 0;
    uint64_t purged_ = 0;
};

}  // namespace test_support
