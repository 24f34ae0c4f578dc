// Checksum and reply frames of the simulated bootstrap loader.
#include "sim/bsl_frame.h"

namespace sim::bsl {

uint16_t checksum(const uint8_t* bytes, std::size_t count) {
    uint16_t x = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2)
        x ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    return static_cast<uint16_t>(~x);
}

std::vector<uint8_t> dataFrame(const std::vector<uint8_t>& data) {
    const auto n = static_cast<uint8_t>(data.size());
    std::vector<uint8_t> f{kHeader, 0x00, n, n};
    f.insert(f.end(), data.begin(), data.end());
    const uint16_t ck = checksum(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(ck & 0xFF));
    f.push_back(static_cast<uint8_t>(ck >> 8));
    return f;
}

}  // namespace sim::bsl
