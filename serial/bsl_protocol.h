// The MSP430 ROM bootstrap loader's protocol as the serial library speaks it: the
// frame and answer bytes, the commands, the fixed addresses and arguments, and the
// action bits of CMySerial1::programTIText.  The library, the upgrade worker and the
// library's callers take them from here; the simulated interface (sim/) keeps its own
// on purpose, as an independent check on these.
//
// A frame, both ways: kFrameHeader, the command (0 in replies), L1, L2 (= L1), L1
// bytes (for requests: address and length low byte first, then data), checksum low,
// high.  The loader answers a request with kAck, kNak, kAnswer70 or a data frame.
//
// Thread safety: constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace comkit::bsl {

// Frame and answer bytes: the first byte of every frame, and what the loader's
// first reply byte says (only its high four bits carry meaning).
inline constexpr uint8_t kFrameHeader = 0x80;  // alone: the sync byte
inline constexpr uint8_t kSyncAnswer = 0x90;   // the loader is ready for a frame
inline constexpr uint8_t kAck = 0x90;          // the command was carried out
inline constexpr uint8_t kDataFrame = 0x80;    // a reply frame with data follows
inline constexpr uint8_t kNak = 0xA0;          // the command was refused
inline constexpr uint8_t kAnswer70 = 0x70;     // neither: the library's result 9

// L1 is one byte and always even; the loader keeps at most 250 data bytes of a reply.
inline constexpr std::size_t kMaxFrameData = 254;
inline constexpr std::size_t kMaxReplyLength = 250;

// Commands.
inline constexpr uint8_t kCmdReceivePassword = 0x10;
inline constexpr uint8_t kCmdReceiveData = 0x12;   // write a block to memory
inline constexpr uint8_t kCmdTransmitData = 0x14;  // read a block of memory
inline constexpr uint8_t kCmdMassErase = 0x18;
inline constexpr uint8_t kCmdLoadPc = 0x1A;        // run from an address
inline constexpr uint8_t kCmdTxVersion = 0x1E;     // the boot ROM's 16 identity bytes (0x0FF0-0x0FFF)

// A command in words, for saying what the loader refused ("the password", "a block
// write", ...); an unknown command gives "a request".
constexpr const char* commandName(uint8_t command) noexcept {
    switch (command) {
    case kCmdReceivePassword: return "the password";
    case kCmdReceiveData: return "a block write";
    case kCmdTransmitData: return "a block read";
    case kCmdMassErase: return "the mass erase";
    case kCmdLoadPc: return "the jump (Load-PC)";
    case kCmdTxVersion: return "the version request";
    default: return "a request";
    }
}

// Fixed addresses and arguments.
// The password of an erased device: the interrupt vectors 0xFFE0..0xFFFF, all 0xFF.
inline constexpr uint16_t kVectorArea = 0xFFE0;
inline constexpr uint16_t kPasswordLength = 32;
// A mass erase is command 0x18 at this address with the erase key as its length.
inline constexpr uint16_t kMassEraseAddress = 0xFF00;
inline constexpr uint16_t kMassEraseKey = 0xA506;
// Where the loader keeps its version (two bytes).
inline constexpr uint16_t kVersionAddress = 0x0FFA;
// Loaders of this version or older need the patch from PATCH.TXT.
inline constexpr uint16_t kLastPatchedVersion = 0x0110;
// Where a loaded patch starts; it must run before each block write and read-back.
inline constexpr uint16_t kPatchEntry = 0x0220;
// Before a patch is loaded, the loader is sent to this address in its ROM (Load-PC)
// and given the password again.
inline constexpr uint16_t kLoaderRestartAddress = 0x0C22;

// Action bits of CMySerial1::programTIText (and programTITextData): what it does with
// each block of the image.  The erase check and the verify read the block back.
inline constexpr unsigned kActionProgram = 1;     // write it
inline constexpr unsigned kActionVerify = 2;      // compare the flash with it
inline constexpr unsigned kActionEraseCheck = 4;  // check that its flash is all 0xFF
inline constexpr unsigned kActionPassword = 8;    // send it as password data

}  // namespace comkit::bsl
