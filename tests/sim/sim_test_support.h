// Small helpers for driving a simulated interface through its "sim:" port with raw
// bytes, the way a host would: line formats, the DTR/RTS sequences, loader frames
// with their checksum (computed here independently of the simulator) and replies.
#pragma once

#include "platform/comm/comm.h"
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

inline platform::LineSettings format(uint32_t baud, platform::Parity parity, bool dtr = true,
                                     bool rts = true) {
    platform::LineSettings s;
    s.baudRate = baud;
    s.byteSize = 8;
    s.parity = parity;
    s.stopBits = platform::StopBits::One;
    s.dtr = dtr;
    s.rts = rts;
    return s;
}
inline platform::LineSettings firmwareLine() { return format(115200, platform::Parity::None); }
inline platform::LineSettings loaderLine() { return format(9600, platform::Parity::Even); }

// A simulator attached under a name with one port handle open on it.
struct SimPort {
    explicit SimPort(sim::Config config = {}, const std::string& name = "test")
        : sim(name, std::make_shared<sim::QuillonSim>(std::move(config))) {
        platform::CommFailure failure;
        dev = platform::openCommDevice(sim.portName(), &failure);
        EXPECT_TRUE(dev) << failure.message;
    }
    sim::QuillonSim& device() { return sim.device(); }

    sim::ScopedSim sim;
    std::unique_ptr<platform::CommDevice> dev;
};

inline void setLines(platform::CommDevice& dev, bool dtr, bool rts) {
    platform::LineSettings s;
    ASSERT_TRUE(dev.getLineSettings(s));
    s.dtr = dtr;
    s.rts = rts;
    ASSERT_TRUE(dev.setLineSettings(s));
}

// The client's sequences, each step one settings change (pauses left out: the
// device does not depend on them).
inline void startLoaderSequence(platform::CommDevice& dev) {
    setLines(dev, true, true);
    setLines(dev, false, true);
    setLines(dev, false, true);
    setLines(dev, false, false);
    setLines(dev, false, true);
    setLines(dev, false, false);
    setLines(dev, true, false);
    setLines(dev, true, true);
}
inline void startApplicationSequence(platform::CommDevice& dev) {
    setLines(dev, true, true);
    setLines(dev, false, true);
    setLines(dev, true, true);
}

inline void writeAll(platform::CommDevice& dev, const Bytes& bytes) {
    ASSERT_EQ(dev.write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
}
inline void writeText(platform::CommDevice& dev, const std::string& text) {
    writeAll(dev, Bytes(text.begin(), text.end()));
}

// Everything that arrives within `quiet` of the last byte (at most `total`).
inline Bytes readFor(platform::CommDevice& dev, std::chrono::milliseconds quiet = 30ms) {
    Bytes out;
    for (;;) {
        if (dev.waitInput(1, quiet) == 0) return out;
        uint8_t buf[256];
        const int n = dev.read(buf, sizeof buf);
        if (n <= 0) return out;
        out.insert(out.end(), buf, buf + n);
    }
}
inline std::string readText(platform::CommDevice& dev, std::chrono::milliseconds quiet = 30ms) {
    const Bytes b = readFor(dev, quiet);
    return {b.begin(), b.end()};
}

inline std::string command(platform::CommDevice& dev, const std::string& cmd) {
    writeText(dev, cmd);
    return readText(dev);
}

// Loader frames, built here from the published layout.
inline Bytes frame(uint8_t cmd, uint16_t address, uint16_t length, const Bytes& data = {}) {
    const auto l = static_cast<uint8_t>(4 + data.size());
    // Sized once for header, data and checksum.
    Bytes f(8 + data.size() + 2);
    const uint8_t header[] = {0x80, cmd, l, l, static_cast<uint8_t>(address),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(length),
                              static_cast<uint8_t>(length >> 8)};
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(data.begin(), data.end(), f.begin() + 8);
    uint8_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < f.size() - 2; ++i) (i % 2 ? hi : lo) ^= f[i];
    f[f.size() - 2] = static_cast<uint8_t>(~lo);
    f[f.size() - 1] = static_cast<uint8_t>(~hi);
    return f;
}

struct LoaderReply {
    int first = -1;  // -1: nothing came
    Bytes data;      // of a data frame
    bool checksumOk = false;
};

inline int readByte(platform::CommDevice& dev, std::chrono::milliseconds timeout = 500ms) {
    if (dev.waitInput(1, timeout) == 0) return -1;
    uint8_t b = 0;
    return dev.read(&b, 1) == 1 ? b : -1;
}

inline int syncLoader(platform::CommDevice& dev) {
    EXPECT_TRUE(dev.purge(platform::kPurgeRxClear));
    writeAll(dev, {0x80});
    return readByte(dev, 200ms);
}

// Sends a frame (after a synchronisation that must be answered) and reads the reply.
inline LoaderReply sendFrame(platform::CommDevice& dev, const Bytes& f) {
    LoaderReply r;
    if (syncLoader(dev) != 0x90) return r;
    writeAll(dev, f);
    r.first = readByte(dev);
    if (r.first != 0x80) return r;
    Bytes head(3);
    if (dev.waitInput(3, 500ms) < 3 || dev.read(head.data(), 3) != 3) return r;
    const std::size_t n = head[1];
    Bytes rest(n + 2);
    if (dev.waitInput(rest.size(), 500ms) < rest.size() ||
        dev.read(rest.data(), rest.size()) != static_cast<int>(rest.size()))
        return r;
    r.data.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
    Bytes all{0x80};
    all.insert(all.end(), head.begin(), head.end());
    all.insert(all.end(), r.data.begin(), r.data.end());
    uint8_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < all.size(); ++i) (i % 2 ? hi : lo) ^= all[i];
    r.checksumOk = head[0] == 0x00 && head[1] == head[2] && rest[n] == static_cast<uint8_t>(~lo) &&
                   rest[n + 1] == static_cast<uint8_t>(~hi);
    return r;
}

inline LoaderReply bsl(platform::CommDevice& dev, uint8_t cmd, uint16_t address, uint16_t length,
                       const Bytes& data = {}) {
    return sendFrame(dev, frame(cmd, address, length, data));
}

constexpr int kAck = 0x90;
constexpr int kNak = 0xA0;

// Puts the device into its loader at 9600 8E1 through the line sequence.
inline void enterLoader(platform::CommDevice& dev) {
    ASSERT_TRUE(dev.setLineSettings(loaderLine()));
    startLoaderSequence(dev);
}

inline Bytes erasedPassword() { return Bytes(32, 0xFF); }

// In the loader, mass-erased and unlocked with the erased password.
inline void enterErasedLoader(platform::CommDevice& dev) {
    enterLoader(dev);
    ASSERT_EQ(bsl(dev, 0x18, 0xFF00, 0xA506).first, kAck);
    ASSERT_EQ(bsl(dev, 0x10, 0xFFE0, 32, erasedPassword()).first, kAck);
}

}  // namespace simtest
