// The bootstrap loader's wire vocabulary as the device speaks it: the single-byte
// answers, the command codes, the 16-bit XOR checksum and the data frame
// 80 00 L L data CKL CKH that carries read-back data to the host.
//
// These are written here on purpose, apart from the serial library's
// (serial/bsl_protocol.h): the simulated loader is the independent check on the
// library's bytes, so a wrong value on one side shows up as a failed exchange
// instead of agreeing with itself.
//
// Thread safety: constants and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::bsl {

inline constexpr uint8_t kSync = 0x80;    // synchronisation byte, also the frame header
inline constexpr uint8_t kHeader = 0x80;
inline constexpr uint8_t kAck = 0x90;
inline constexpr uint8_t kNak = 0xA0;

inline constexpr uint8_t kCmdPassword = 0x10;     // receive password
inline constexpr uint8_t kCmdWriteBlock = 0x12;   // receive data block: write memory
inline constexpr uint8_t kCmdReadBlock = 0x14;    // transmit data block: read memory
inline constexpr uint8_t kCmdEraseSegment = 0x16;
inline constexpr uint8_t kCmdMassErase = 0x18;
inline constexpr uint8_t kCmdLoadPc = 0x1A;
inline constexpr uint8_t kCmdEraseCheck = 0x1C;   // loaders 1.50 and newer
inline constexpr uint8_t kCmdVersion = 0x1E;      // transmit loader version; 1.50 and newer

// The mode word of the erase commands (their length field): what the loader
// writes to the flash controller before the dummy write at the address.
inline constexpr uint16_t kEraseSegmentMode = 0xA502;  // the segment at the address
inline constexpr uint16_t kEraseMainMode = 0xA504;     // main or information flash, by the address
inline constexpr uint16_t kEraseAllMode = 0xA506;      // main and information flash

// Where erase check leaves the address after the first byte that is not erased.
inline constexpr uint16_t kEraseCheckErrorAddress = 0x0200;

inline constexpr uint16_t kLoaderEntry = 0x0C22;    // load-PC here restarts the loader
inline constexpr uint16_t kPatchAddress = 0x0220;   // where the old loaders' patch runs

// The largest block a read may ask for: the data of one reply frame.
inline constexpr std::size_t kMaxReadLength = 250;

// Inverted XOR of the bytes taken as little-endian 16-bit words (an odd count
// leaves the last byte out).  Low byte first on the wire.
uint16_t checksum(const uint8_t* bytes, std::size_t count);

// The reply data frame for `data` (at most 255 bytes, normally even).
std::vector<uint8_t> dataFrame(const std::vector<uint8_t>& data);

}  // namespace sim::bsl
