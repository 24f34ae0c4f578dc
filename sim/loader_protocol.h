// The MSP430 ROM bootstrap loader of the simulated interface, at 9600 8E1.
//
// The host synchronises with 0x80 (answered 0x90), then sends one data frame
// 80 CMD L1 L2 AL AH LL LH data CKL CKH.  The loader answers 0xA0 as soon as L1 and
// L2 differ, are odd or are below 4, and after the whole frame when the checksum is
// wrong; then it waits for the next synchronisation.  A byte other than the header
// after a synchronisation is dropped and the loader waits for a new one.
//
// Commands: 0x10 password (the 32 data bytes must equal the vector area
// 0xFFE0-0xFFFF), 0x18 mass erase (address ignored; length 0xA506 erases main and
// information flash, 0xA504 main only, 0xA502 the segment at the address), 0x16
// erase segment (the length field is the mode word the loader hands to the flash
// controller, the address must lie in flash: 0xA502 erases the segment holding
// the address, 0xA504 main flash or information flash, whichever holds the
// address, 0xA506 both; another mode gets 0xA0), 0x12 write block (RAM takes the
// bytes, flash ANDs them in, ROM and peripherals ignore them), 0x14 read block
// (1-250 bytes, answered with a data frame), 0x1A load PC, 0x1C erase check and
// 0x1E version (both loaders 0x0150 and newer; older ones answer 0xA0).  Erase
// check answers 0x90 when every byte of [address, address + length) reads 0xFF,
// else 0xA0 and leaves the address after the first other byte at 0x0200 (low byte
// first).  The version command answers a data frame of the 16 ROM bytes at
// 0x0FF0 (chip identity F1 49, the version word at bytes 10-11), the bytes a read
// there gives.  Until a password is accepted only 0x10, 0x18 and 0x1E are served;
// everything else gets 0xA0.  A mass erase leaves the lock as it is.
//
// Load PC: 0x0C22 restarts the loader (acknowledged, then locked again); 0x0220
// runs the patch and is acknowledged when RAM holds it (loader_patch.h), else
// 0xA0; any other address that holds programmed flash is acknowledged and the
// firmware starts there; anything else gets 0xA0.
//
// Old loaders (version 0x0110 and lower) serve a 0x12 or 0x14 that reaches into
// flash only right after a load PC to 0x0220 that found the patch; each such load
// PC covers one block command, whatever it touches.  Without it they answer 0xA0.
// RAM, the ROM (the version word included) and mass erase work without the patch.
//
// Thread safety: none; used under QuillonSim's lock.
#pragma once

#include "sim/device_core.h"

#include <optional>
#include <vector>

namespace sim {

class LoaderProtocol {
public:
    // The loader (re)starts: locked, waiting for a synchronisation.
    void restart();
    std::optional<Reply> onByte(uint8_t byte, DeviceCore& core);
    bool locked() const { return locked_; }
    // No frame has begun: the loader waits for a synchronisation or for the header
    // after one.
    bool betweenFrames() const { return rx_ != Rx::Frame; }

private:
    enum class Rx { WaitSync, WaitHeader, Frame };

    Reply execute(uint8_t cmd, uint16_t address, uint16_t length,
                  const std::vector<uint8_t>& data, DeviceCore& core);
    Reply massErase(uint16_t address, uint16_t mode, DeviceCore& core);
    Reply eraseSegment(uint16_t address, uint16_t mode, DeviceCore& core);
    Reply eraseCheck(uint16_t address, uint16_t length, DeviceCore& core);
    Reply writeBlock(uint16_t address, const std::vector<uint8_t>& data, DeviceCore& core);
    Reply readBlock(uint16_t address, uint16_t length, DeviceCore& core);
    Reply loadPc(uint16_t address, DeviceCore& core);
    Reply version(DeviceCore& core);
    // True when an old loader may not serve this block command; uses up the patch run.
    bool blockedWithoutPatch(uint16_t address, uint16_t length, const DeviceCore& core);

    Rx rx_ = Rx::WaitSync;
    std::vector<uint8_t> frame_;
    bool locked_ = true;
    bool patchArmed_ = false;
};

}  // namespace sim
