// The serial line as the simulated interface sees it: a line format (speed, data
// bits, parity, stop bits), the time a byte takes on the wire, and what a receiver
// set to one format makes of bytes sent in another.
//
// A mismatch is modelled at the bit level: the sender's bytes become a waveform
// (start bit, data bits LSB first, parity, stop bits, idle high around the burst)
// and the receiver samples it at its own bit rate from each falling edge, the way a
// UART does.  The result is deterministic, so a host that talks at the wrong speed
// always gets the same garbage, and a test can rely on it.
//
// Thread safety: plain values and pure functions.
#pragma once

#include "platform/comm/comm.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct WireFormat {
    uint32_t baudRate = 9600;
    uint8_t dataBits = 8;
    platform::Parity parity = platform::Parity::None;
    platform::StopBits stopBits = platform::StopBits::One;

    bool operator==(const WireFormat&) const = default;

    static WireFormat of(const platform::LineSettings& s) {
        return {s.baudRate, s.byteSize, s.parity, s.stopBits};
    }
    // Bits per character on the wire: start + data + parity + stop.
    unsigned bitsPerByte() const;
    // Wire time of one character, in nanoseconds.
    uint64_t byteTimeNs() const;
    // "9600 8E1", "115200 8N1".
    std::string toString() const;
};

// The device's two listening formats.
inline constexpr WireFormat kFirmwareFormat{115200, 8, platform::Parity::None,
                                            platform::StopBits::One};
inline constexpr WireFormat kLoaderFormat{9600, 8, platform::Parity::Even,
                                          platform::StopBits::One};

// One character as a receiver took it from the line.
struct ReceivedByte {
    uint8_t value = 0;
    uint64_t endNs = 0;   // end of its stop bit, from the start of the burst
    bool error = false;   // framing or parity error
};

// What a receiver in format `rx` reads from `bytes` sent back to back in format
// `tx`, the line idle before and after.  Equal formats give the bytes unchanged.
std::vector<ReceivedByte> receiveBurst(const std::vector<uint8_t>& bytes,
                                       const WireFormat& tx, const WireFormat& rx);

}  // namespace sim
