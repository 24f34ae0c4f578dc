// The MSP430 address space of the simulated interface.
#include "sim/memory_map.h"

namespace sim {

Region regionOf(uint16_t a) {
    if (a < kRamStart) return Region::Peripheral;
    if (a <= kRamEnd) return Region::Ram;
    if (a < kLoaderRomStart) return Region::Vacant;
    if (a <= kLoaderRomEnd) return Region::LoaderRom;
    if (a <= kInfoEnd) return Region::InfoFlash;
    return Region::MainFlash;
}

bool isFlash(uint16_t a) { return a >= kInfoStart; }

bool touchesFlash(uint32_t address, uint32_t length) {
    return length > 0 && address + length - 1 >= kInfoStart;
}

Msp430Memory::Msp430Memory(uint16_t loaderVersion, uint16_t chipIdentity) {
    // RAM after power-up holds whatever it holds; a fixed pattern that is neither
    // 0x00 nor 0xFF makes a read-back of never-written RAM show up as a difference.
    for (uint32_t a = kRamStart; a <= kRamEnd; ++a)
        bytes_[a] = static_cast<uint8_t>((a * 37u + 0x5Bu) & 0xFFu);
    // The loader's ROM: filler code, with the chip identity and the version word
    // where clients read them.
    for (uint32_t a = kLoaderRomStart; a <= kLoaderRomEnd; ++a)
        bytes_[a] = static_cast<uint8_t>((a & 1u) ? 0x40 : (a >> 2) & 0xFFu);
    bytes_[kIdentityAddress] = static_cast<uint8_t>(chipIdentity >> 8);
    bytes_[kIdentityAddress + 1] = static_cast<uint8_t>(chipIdentity & 0xFF);
    bytes_[kVersionAddress] = static_cast<uint8_t>(loaderVersion >> 8);
    bytes_[kVersionAddress + 1] = static_cast<uint8_t>(loaderVersion & 0xFF);
    for (uint32_t a = kInfoStart; a <= 0xFFFF; ++a) bytes_[a] = 0xFF;
}

uint8_t Msp430Memory::read(uint16_t address) const {
    switch (regionOf(address)) {
    case Region::Peripheral:
    case Region::Vacant: return 0x00;  // no memory answers there
    default: return bytes_[address];
    }
}

std::vector<uint8_t> Msp430Memory::read(uint16_t address, std::size_t length) const {
    std::vector<uint8_t> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = read(static_cast<uint16_t>(address + i));
    return out;
}

std::size_t Msp430Memory::write(uint16_t address, const std::vector<uint8_t>& data) {
    std::size_t programmed = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto a = static_cast<uint16_t>(address + i);
        switch (regionOf(a)) {
        case Region::Ram: bytes_[a] = data[i]; break;
        case Region::InfoFlash:
        case Region::MainFlash:
            ++programmed;
            if (stuck_ && *stuck_ == a) break;
            bytes_[a] &= data[i];
            break;
        default: break;
        }
    }
    return programmed;
}

void Msp430Memory::poke(uint16_t address, const std::vector<uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) bytes_[static_cast<uint16_t>(address + i)] = data[i];
}

bool Msp430Memory::eraseSegment(uint16_t address) {
    uint32_t start, end;
    if (address < kInfoStart) return false;
    if (address <= kInfoEnd) {
        start = address & ~0x7Fu;
        end = start + 0x7F;
    } else if (address < 0x1200) {
        start = kMainStart;
        end = 0x11FF;
    } else {
        start = address & ~0x1FFu;
        end = start + 0x1FF;
    }
    for (uint32_t a = start; a <= end; ++a) bytes_[a] = 0xFF;
    return true;
}

void Msp430Memory::eraseMain() {
    for (uint32_t a = kMainStart; a <= 0xFFFF; ++a) bytes_[a] = 0xFF;
}

void Msp430Memory::eraseInfo() {
    for (uint32_t a = kInfoStart; a <= kInfoEnd; ++a) bytes_[a] = 0xFF;
}

uint16_t Msp430Memory::resetVector() const {
    return static_cast<uint16_t>(bytes_[kResetVector] | (bytes_[kResetVector + 1] << 8));
}

}  // namespace sim
