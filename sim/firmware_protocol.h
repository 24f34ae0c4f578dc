// The interface's own firmware, as far as the wizard talks to it: ASCII commands
// "S{10,3}" (model), "S{10,r}" (serial number) and "S{10,w,<serial>}" (store the
// serial number), arriving byte by byte with no terminator; a command ends with its
// closing brace.  Every answer is one line: the lead character, the payload, two
// trailing characters and a line feed (see Config).
//
// The serial number lives in information flash at 0x1000 as ASCII ending in 0x00,
// at most 126 characters.  A write erases that segment (0x1000-0x107F) first and
// is answered "OK".  An erased information area (as after a mass erase) answers the
// serial query with the empty payload, which the wizard takes as no valid number.
// Anything else, and a command longer than 200 bytes, is ignored without an answer.
//
// Thread safety: none; used under QuillonSim's lock.
#pragma once

#include "sim/device_core.h"

#include <optional>
#include <string>

namespace sim {

inline constexpr uint16_t kSerialAddress = 0x1000;
inline constexpr std::size_t kMaxSerialLength = 126;

// The serial number in information flash; nullopt when the area is erased.
std::optional<std::string> readStoredSerial(const Msp430Memory& memory);
// Erases the serial's segment and programs `serial` (cut to kMaxSerialLength).
// Returns the flash bytes programmed.
std::size_t storeSerial(Msp430Memory& memory, const std::string& serial);

class FirmwareProtocol {
public:
    // One byte heard at 115200 8N1 while the firmware runs.
    std::optional<Reply> onByte(uint8_t byte, DeviceCore& core);
    // Forgets a half-received command (restart).
    void reset() { pending_.clear(); }

private:
    std::optional<Reply> handle(const std::string& body, DeviceCore& core);
    Reply line(const std::string& payload, const DeviceCore& core) const;

    std::string pending_;
};

}  // namespace sim
