// Types and constants shared by the serial channel (CMySerial) and the loader client
// (CMySerial1): the handle values callers test, the control-block record that stands
// in for the Windows DCB, the loader result codes and the progress interface.
//
// Everything here is header-only and carries no exported symbol.
#pragma once

#include "platform/comm/comm.h"

#include <cstddef>
#include <cstdint>

namespace comkit {

// The value a handle member holds after a failed device open: the same bit pattern as
// the Windows INVALID_HANDLE_VALUE, so callers that only test for nonzero see a
// half-open channel exactly as there.  A function, so that no object of it exists.
inline void* invalidHandleValue() noexcept { return reinterpret_cast<void*>(~std::uintptr_t{0}); }

// Values of CommState::dtrControl and CommState::rtsControl.
inline constexpr uint8_t kDtrControlDisable = 0;  // line held off
inline constexpr uint8_t kDtrControlEnable = 1;   // line held on
inline constexpr uint8_t kRtsControlDisable = 0;
inline constexpr uint8_t kRtsControlEnable = 1;

// The port settings as the serial classes keep them: the line format and the two
// modem-control lines that the device applies, plus the flags that the Windows
// control block carries.  The device is always raw with flow control off, so the
// extra flags are recorded (and set the way the classes set them) but change nothing
// on the line; readCommState leaves them as they are.
struct CommState {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    platform::Parity parity = platform::Parity::None;
    platform::StopBits stopBits = platform::StopBits::One;
    uint8_t dtrControl = kDtrControlEnable;
    uint8_t rtsControl = kRtsControlEnable;
    // Recorded only (see above).
    uint8_t binaryMode = 1;
    uint8_t parityCheck = 0;
    uint8_t ctsOutFlow = 0;
    uint8_t dsrOutFlow = 0;
    uint8_t dsrSensitivity = 0;
    uint8_t txContinueOnXoff = 0;
    uint8_t xonXoffOut = 0;
    uint8_t xonXoffIn = 0;
    uint8_t errorCharReplace = 0;
    uint8_t nullStrip = 0;
    uint8_t abortOnError = 0;
    uint16_t xonLimit = 0;
    uint16_t xoffLimit = 0;
    uint8_t errorChar = 0;
};

// Result codes of CMySerial1 (0 is success).
inline constexpr int kBslOk = 0;
inline constexpr int kBslCommError = 1;        // reply neither ACK, NAK, 0x70 nor a valid data frame
inline constexpr int kBslOpenFailed = 2;       // comInit: port cannot be opened or prepared
inline constexpr int kBslLineSettings = 3;     // comInit: loader line settings refused
inline constexpr int kBslNoReply = 6;          // no reply byte within the reply wait
inline constexpr int kBslNak = 7;              // the loader answered 0xA0
inline constexpr int kBslReply70 = 9;          // the loader answered 0x70
inline constexpr int kBslCloseFailed = 10;     // comDone: port cannot be closed
inline constexpr int kBslStopped = 95;         // the caller asked to stop; ends at a block boundary
inline constexpr int kBslImageUnusable = 96;   // image cannot be opened, or is not a valid TI-TXT image
inline constexpr int kBslEraseCheck = 97;      // erase check found a byte other than 0xFF
inline constexpr int kBslVerifyFailed = 98;    // verification found a difference
inline constexpr int kBslSyncFailed = 99;      // the loader never answered the sync byte

// What a result code says, in a few words for a status line or a terminal: what the
// loader answered, or what went wrong on the way.  No commas (the words may end up
// in a line of the language files).  An unknown code gives "result code".
constexpr const char* bslResultText(int code) noexcept {
    switch (code) {
    case kBslOk: return "accepted";
    case kBslCommError: return "a garbled answer (a bad frame or a wrong checksum)";
    case kBslOpenFailed: return "the port cannot be opened";
    case kBslLineSettings: return "the port refuses the loader's line settings";
    case kBslNoReply: return "no answer";
    case kBslNak: return "NAK (0xA0)";
    case kBslReply70: return "the answer 0x70 (neither ACK nor NAK)";
    case kBslCloseFailed: return "the port cannot be closed";
    case kBslStopped: return "stopped on request";
    case kBslImageUnusable: return "the image cannot be read";
    case kBslEraseCheck: return "a byte that is not erased";
    case kBslVerifyFailed: return "a mismatch between the flash and the image";
    case kBslSyncFailed: return "no answer to the sync byte";
    default: return "result code";
    }
}

}  // namespace comkit

// Receives the image reading progress of CMySerial1::programTIText: the number of
// characters read from the image so far, once per line.  The linked-in form calls
// its owner dialog through it; the library form calls CMySerial1::progressOwner when
// set.  Called on the thread that runs programTIText; must not throw.
class CProgressOwner {
public:
    virtual void SetProgressPos(int pos) noexcept = 0;

protected:
    ~CProgressOwner() = default;
};

// Receives the bytes a serial class exchanges with its device as they pass: `sent`
// for bytes written, else bytes read.  CMySerial1 tells whole frames (a sync, a
// request, a reply) on its one thread; CMySerial tells each write on the caller's
// thread and each piece read on its reader thread.  Must not throw; an owner used by
// several threads keeps itself whole.  Unset, the classes only test a null pointer.
class CTraceOwner {
public:
    virtual void TraceBytes(bool sent, const unsigned char* bytes, std::size_t count) noexcept = 0;

protected:
    ~CTraceOwner() = default;
};
