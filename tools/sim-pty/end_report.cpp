#include "tools/sim-pty/end_report.h"

#include "sim/memory_map.h"

#include <array>
#include <cstdio>

namespace simpty {

namespace {

std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

const char* modeName(sim::Mode mode) {
    switch (mode) {
    case sim::Mode::Reset: return "reset";
    case sim::Mode::Firmware: return "firmware";
    case sim::Mode::Halted: return "halted";
    case sim::Mode::Loader: return "loader";
    }
    return "unknown";
}

}  // namespace

std::string compareWithImage(const sim::QuillonSim& device,
                             const std::vector<sim::ImageBlock>& image) {
    // What memory should hold: the image's bytes, erased flash elsewhere in main flash.
    std::array<int, 0x10000> expected;
    expected.fill(-1);
    for (uint32_t a = sim::kMainStart; a <= 0xFFFF; ++a) expected[a] = 0xFF;
    for (const sim::ImageBlock& block : image) {
        for (std::size_t i = 0; i < block.bytes.size() && block.address + i <= 0xFFFF; ++i) {
            expected[block.address + i] = block.bytes[i];
        }
    }
    const std::vector<uint8_t> memory = device.readMemory(0, 0x10000);
    for (uint32_t a = 0; a <= 0xFFFF; ++a) {
        if (expected[a] >= 0 && memory[a] != expected[a]) {
            return "differs at 0x" + hex(a, 4) + " (device 0x" + hex(memory[a], 2) + ", image 0x" +
                   hex(static_cast<unsigned>(expected[a]), 2) + ")";
        }
    }
    return "equal";
}

std::string endReport(const sim::QuillonSim& device,
                      const std::optional<std::vector<sim::ImageBlock>>& image) {
    const std::optional<std::string> serial = device.storedSerial();
    const sim::Stats stats = device.stats();
    std::string out;
    out += std::string("mode=") + modeName(device.mode()) + "\n";
    out += std::string("serial-stored=") + (serial ? "yes" : "no") + "\n";
    out += "serial=" + serial.value_or("") + "\n";
    if (image) out += "image=" + compareWithImage(device, *image) + "\n";
    out += "mass-erases=" + std::to_string(stats.massErases) + "\n";
    out += "loader-starts=" + std::to_string(stats.loaderStarts) + "\n";
    out += "firmware-starts=" + std::to_string(stats.applicationStarts) + "\n";
    return out;
}

}  // namespace simpty
