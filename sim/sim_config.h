// What a simulated interface is: its model, serial number, loader version, whether
// firmware is installed, and how closely it keeps real time.
//
// Timing when paced (defaults): every character takes its wire time, (1 + data
// bits + parity + stop bits) / baud, in both directions; the firmware takes
// `commandUs` to handle a command; flash work takes the time of an MSP430 flash
// timing generator at its slowest legal clock (about 257 kHz): 35 cycles per byte
// programmed (136 us), 4819 cycles per segment erase (19 ms), 5297 cycles per mass
// erase (21 ms).  Unpaced, everything is answered at once.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct FlashTiming {
    uint32_t byteProgramUs = 136;
    uint32_t segmentEraseUs = 19000;
    uint32_t massEraseUs = 21000;
};

struct Config {
    // The firmware's answer to the model query.  The wizard knows "Quillon Forte",
    // "Quillon Tenor" and "Quillon Tenor 2 Logger"; any other text is an unknown
    // model.
    std::string model = "Quillon Forte";
    // Stored in information flash at start; empty leaves it erased.
    std::string serial = "QVF0012345";
    // The loader's version word (ROM 0x0FFA, high byte first).  0x0110 and lower
    // are the old loaders that need the patch for flash block commands.
    uint16_t loaderVersion = 0x0150;
    // The chip identity in the boot ROM at 0x0FF0 (what the version command tells):
    // 0xF149 for the F13x/F14x, 0xF16C for the F161x, whose flash starts at 0x2500.
    uint16_t chipIdentity = 0xF149;
    // Flash holds a firmware image (with a reset vector) at start.
    bool firmwareInstalled = true;
    // Keep real time on the wire and in the flash (see above).
    bool paced = false;
    FlashTiming flash;
    uint32_t commandUs = 500;
    // Framing of every firmware reply line: lead, payload, two trailing characters,
    // line feed, e.g. "<Quillon Forte>\r\n".
    char replyLead = '<';
    char replyTrail1 = '>';
    char replyTrail2 = '\r';
    // Record the exchange (see transcript.h).
    bool recordTranscript = true;
};

}  // namespace sim
