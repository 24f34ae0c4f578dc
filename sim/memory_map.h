// The 64 KiB address space of the interface's MSP430: peripherals, RAM, the loader's
// ROM (with its version word), information flash and main flash.
//
// Flash behaves as the real cells do: programming can only clear bits (the new
// content is the AND of old and new), and only an erase sets them to 1 again.
// Main flash erases in 512-byte segments (the lowest one, 0x1100-0x11FF, is 256
// bytes), information flash in two 128-byte segments.  One address can be marked
// stuck: it keeps its content when programmed, as a worn cell would.
//
// Thread safety: none; QuillonSim guards it with its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

enum class Region { Peripheral, Ram, Vacant, LoaderRom, InfoFlash, MainFlash };

inline constexpr uint16_t kRamStart = 0x0200;
inline constexpr uint16_t kRamEnd = 0x09FF;
inline constexpr uint16_t kLoaderRomStart = 0x0C00;
inline constexpr uint16_t kLoaderRomEnd = 0x0FFF;
// The top 16 bytes of the loader's ROM tell the chip and the loader: the chip
// identity at 0x0FF0 and the version word at 0x0FFA, each high byte first.  The
// loader's version command answers these 16 bytes.
inline constexpr uint16_t kIdentityAddress = 0x0FF0;
inline constexpr std::size_t kIdentityLength = 16;
inline constexpr uint16_t kChipIdentity = 0xF149;
inline constexpr uint16_t kVersionAddress = 0x0FFA;  // high byte, then low byte
inline constexpr uint16_t kInfoStart = 0x1000;
inline constexpr uint16_t kInfoEnd = 0x10FF;
inline constexpr uint16_t kMainStart = 0x1100;
inline constexpr uint16_t kVectorStart = 0xFFE0;
inline constexpr uint16_t kResetVector = 0xFFFE;

Region regionOf(uint16_t address);
bool isFlash(uint16_t address);
// True when [address, address + length) reaches into information or main flash.
bool touchesFlash(uint32_t address, uint32_t length);

class Msp430Memory {
public:
    explicit Msp430Memory(uint16_t loaderVersion, uint16_t chipIdentity = kChipIdentity);

    uint8_t read(uint16_t address) const;
    std::vector<uint8_t> read(uint16_t address, std::size_t length) const;

    // A write as the CPU does it: RAM takes the value, flash only clears bits,
    // ROM, peripherals and vacant space keep theirs.  Returns the count of flash
    // bytes programmed (for the flash timing).
    std::size_t write(uint16_t address, const std::vector<uint8_t>& bytes);

    // Sets the bytes whatever the region (test set-up and image installation).
    void poke(uint16_t address, const std::vector<uint8_t>& bytes);

    // Erases the segment holding `address` (flash only); false outside flash.
    bool eraseSegment(uint16_t address);
    void eraseMain();
    void eraseInfo();

    // The reset vector, little-endian at 0xFFFE.
    uint16_t resetVector() const;

    void setStuckAddress(std::optional<uint16_t> address) { stuck_ = address; }

private:
    std::array<uint8_t, 0x10000> bytes_{};
    std::optional<uint16_t> stuck_;
};

}  // namespace sim
