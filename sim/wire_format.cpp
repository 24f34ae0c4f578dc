// Line formats and the bit-level receiver used when sender and receiver disagree.
#include "sim/wire_format.h"

#include <cstdio>

namespace sim {

namespace {

unsigned parityBits(platform::Parity p) { return p == platform::Parity::None ? 0 : 1; }
unsigned stopBitCount(platform::StopBits s) { return s == platform::StopBits::Two ? 2 : 1; }

bool parityBit(uint8_t value, unsigned dataBits, platform::Parity p) {
    unsigned ones = 0;
    for (unsigned i = 0; i < dataBits; ++i) ones += (value >> i) & 1u;
    // Even parity makes the count of ones, parity bit included, even.
    return p == platform::Parity::Even ? (ones & 1u) != 0 : (ones & 1u) == 0;
}

// The sender's characters as a run of bit levels (1 = mark/idle, 0 = space).
std::vector<uint8_t> waveform(const std::vector<uint8_t>& bytes, const WireFormat& f) {
    std::vector<uint8_t> bits;
    bits.reserve(bytes.size() * f.bitsPerByte());
    for (uint8_t b : bytes) {
        bits.push_back(0);
        for (unsigned i = 0; i < f.dataBits; ++i) bits.push_back((b >> i) & 1u);
        if (f.parity != platform::Parity::None)
            bits.push_back(parityBit(b, f.dataBits, f.parity) ? 1 : 0);
        for (unsigned i = 0; i < stopBitCount(f.stopBits); ++i) bits.push_back(1);
    }
    return bits;
}

}  // namespace

unsigned WireFormat::bitsPerByte() const {
    return 1 + dataBits + parityBits(parity) + stopBitCount(stopBits);
}

uint64_t WireFormat::byteTimeNs() const {
    if (baudRate == 0) return 0;
    return static_cast<uint64_t>(bitsPerByte()) * 1'000'000'000ull / baudRate;
}

std::string WireFormat::toString() const {
    const char p = parity == platform::Parity::None ? 'N'
                   : parity == platform::Parity::Even ? 'E' : 'O';
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u %u%c%u", static_cast<unsigned>(baudRate),
                  static_cast<unsigned>(dataBits), p, stopBitCount(stopBits));
    return buf;
}

std::vector<ReceivedByte> receiveBurst(const std::vector<uint8_t>& bytes,
                                       const WireFormat& tx, const WireFormat& rx) {
    std::vector<ReceivedByte> out;
    if (tx == rx) {
        const uint64_t t = tx.byteTimeNs();
        out.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) out.push_back({bytes[i], (i + 1) * t, false});
        return out;
    }
    if (tx.baudRate == 0 || rx.baudRate == 0 || bytes.empty()) return out;

    // Integer time in units of 1 / (2 * txBaud * rxBaud) s: a sender bit lasts
    // 2 * rxBaud units and half a receiver bit txBaud units, so every sampling
    // instant is exact and the result does not depend on rounding.
    const std::vector<uint8_t> bits = waveform(bytes, tx);
    const uint64_t txBit = 2ull * rx.baudRate;
    const uint64_t rxHalf = tx.baudRate;
    const double nsPerUnit = 1e9 / (2.0 * tx.baudRate * rx.baudRate);
    auto level = [&](uint64_t t) -> unsigned {
        const uint64_t i = t / txBit;
        return i < bits.size() ? bits[i] : 1u;
    };
    // First falling edge at or after t; bits.size() when there is none.
    auto nextFallingEdge = [&](uint64_t t) -> std::size_t {
        std::size_t k = static_cast<std::size_t>((t + txBit - 1) / txBit);
        for (; k < bits.size(); ++k) {
            const unsigned before = k == 0 ? 1u : bits[k - 1];
            if (before == 1 && bits[k] == 0) return k;
        }
        return bits.size();
    };

    const unsigned rxParity = parityBits(rx.parity);
    const unsigned rxStops = stopBitCount(rx.stopBits);
    uint64_t searchFrom = 0;
    for (;;) {
        const std::size_t k = nextFallingEdge(searchFrom);
        if (k >= bits.size()) break;
        const uint64_t edge = k * txBit;
        auto sample = [&](unsigned bitIndex) { return level(edge + rxHalf * (2ull * bitIndex + 1)); };
        if (sample(0) != 0) {  // a glitch shorter than half a bit: no start bit
            searchFrom = edge + rxHalf;
            continue;
        }
        ReceivedByte r;
        for (unsigned i = 0; i < rx.dataBits; ++i)
            if (sample(1 + i)) r.value = static_cast<uint8_t>(r.value | (1u << i));
        unsigned next = 1 + rx.dataBits;
        if (rxParity) {
            const bool expected = parityBit(r.value, rx.dataBits, rx.parity);
            if ((sample(next) != 0) != expected) r.error = true;
            ++next;
        }
        const unsigned firstStop = next;
        for (unsigned s = 0; s < rxStops; ++s)
            if (sample(next + s) == 0) r.error = true;
        const uint64_t end = edge + 2ull * rxHalf * (firstStop + rxStops);
        r.endNs = static_cast<uint64_t>(static_cast<double>(end) * nsPerUnit);
        out.push_back(r);
        // The receiver looks for the next start bit from the middle of the stop bit.
        searchFrom = edge + rxHalf * (2ull * firstStop + 1);
    }
    return out;
}

}  // namespace sim
