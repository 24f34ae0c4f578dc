// Checksum and reply frames of the simulated bootstrap loader.
#include "sim/bsl_frame.h"

#include <algorithm>

namespace sim::bsl {

uint16_t checksum(const uint8_t* bytes, std::size_t count) {
    uint16_t x = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2)
        x ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    return static_cast<uint16_t>(~x);
}

std::vector<uint8_t> dataFrame(const std::vector<uint8_t>& data) {
    const auto n = static_cast<uint8_t>(data.size());
    // Sized once for header, data and checksum: growing a vector that began as the
    // four header bytes makes GCC 12 warn about the copy of the old bytes.
    std::vector<uint8_t> f(4 + data.size() + 2);
    f[0] = kHeader;
    f[1] = 0x00;
    f[2] = n;
    f[3] = n;
    std::copy(data.begin(), data.end(), f.begin() + 4);
    const uint16_t ck = checksum(f.data(), 4 + data.size());
    f[f.size() - 2] = static_cast<uint8_t>(ck & 0xFF);
    f[f.size() - 1] = static_cast<uint8_t>(ck >> 8);
    return f;
}

}  // namespace sim::bsl
