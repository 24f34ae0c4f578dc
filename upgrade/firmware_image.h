// The images a run programs, read once into memory before anything is sent to the
// interface, and the checks that keep a run from erasing an interface for an image
// that cannot make it work again.
//
// A firmware image (flash) must be valid TI-TXT (serial/titxt_reader.h: values of
// exactly two hex digits, the end a lower-case q, ...), start its data with an
// address line, and also:
//   - hold data, and set the reset vector (both bytes of 0xFFFE-0xFFFF, not 0xFFFF),
//     or nothing would run after programming;
//   - give no address twice (overlapping segments);
//   - put every byte into main flash.  Main flash ends at 0xFFFF (the interrupt
//     vectors at 0xFFE0-0xFFFF) and starts at an address that depends on the chip;
//     without the chip, 0x1100-0xFFFF (the largest MSP430F1xx/F4xx flash) is taken
//     as main flash, and below it the image address rules refuse, naming what lies
//     there: the peripheral registers (0x0000-0x01FF), RAM (0x0200-0x09FF, lost at
//     restart), no memory (0x0A00-0x0BFF), the loader's ROM (0x0C00-0x0FFF),
//     information memory (0x1000-0x10FF, where the interface keeps its serial
//     number, written back after programming).
// RefusalForChip adds the chip's own flash start once the loader has named the chip.
//
// The loader patch (PATCH.TXT) is a RAM image for 0x0220: it must be valid TI-TXT,
// start its data with an address line and hold data, nothing more.
//
// The loader then programs from the copy in memory, so a file replaced during a run
// (by another image, or by a FIFO that would block) changes nothing.
//
// Threading: free functions over constant data, safe on any thread.
#pragma once

#include "flavour/build_flavour.h"
#include "serial/titxt_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

// Larger files are refused before they are read: a full 64 KiB image in TI-TXT takes
// about 200 KB.
inline constexpr std::size_t kImageFileLimit = 4u << 20;

inline constexpr uint16_t kResetVector = 0xFFFE;
inline constexpr uint16_t kFirstRamAddress = 0x0200;     // below: peripheral registers
inline constexpr uint16_t kNoMemoryFirst = 0x0A00;
inline constexpr uint16_t kLoaderRomFirst = 0x0C00;
inline constexpr uint16_t kLoaderRomLast = 0x0FFF;
inline constexpr uint16_t kInfoMemoryFirst = 0x1000;
inline constexpr uint16_t kInfoMemoryLast = 0x10FF;
// Where main flash may start when the chip is not known (the largest flash).
inline constexpr uint16_t kMainFlashFirst = 0x1100;

enum class ImageFault {
    None,
    Unreadable,     // the file cannot be read (reason says why: missing, a folder, ...)
    NotTiTxt,       // a line that is not valid TI-TXT, data above 0xFFFF, or data
                    // before the first address line
    NoData,         // no data byte at all
    NoResetVector,  // 0xFFFE/0xFFFF not both given, or 0xFFFF
    Overlap,        // an address given twice
    Peripherals,    // data below 0x0200
    LoaderRom,      // data in 0x0C00-0x0FFF
    Ram,            // data in 0x0200-0x09FF
    NoMemory,       // data in 0x0A00-0x0BFF
    InfoMemory,     // data in 0x1000-0x10FF
};

struct LoadedImage {
    ImageFault fault = ImageFault::None;
    std::string reason;    // in words, for a message; with the line where there is one
    uint32_t line = 0;     // the line of the fault, 0 when it concerns no line
    std::string content;   // the whole file when fault is None
    uint32_t dataBytes = 0;

    bool ok() const { return fault == ImageFault::None; }
};

// Reads and checks a firmware image for the flash.
LoadedImage LoadFirmwareImage(const std::string& path);
// Reads and checks the loader patch.
LoadedImage LoadPatchImage(const std::string& path);

// The reason a firmware image that passed LoadFirmwareImage cannot go to the chip
// the loader names (the two identity bytes at 0x0FF0, high byte first: 0xF149,
// 0xF16C, ...): the first byte below that chip's main flash, with its line and
// what lies there ("line 2: data at 0x2000: RAM on the MSP430F161x ...").  Nothing
// when every byte fits, or when the chip is not one this program knows (then the
// rules without the chip stand alone).  An image that was refused already gives its
// reason.
//
// One identity stands for a family whose members differ in flash size (0xF149: the
// F133 with 8 KB at 0xE000 up to the F149 with 60 KB at 0x1100), so the family's
// largest flash counts: only what no member has is refused.
std::optional<std::string> RefusalForChip(const LoadedImage& image, uint16_t chipId);
// Where main flash starts at the lowest on the chips of this identity; nothing for an
// identity this program does not know.
std::optional<uint16_t> MainFlashStartOfChip(uint16_t chipId);

// The words for a TI-TXT reader error ("an address line is not ...").
const char* TiTxtProblem(comkit::TiTxtError error);

// The offset just past each data value (two hex digits on a data line) of a TI-TXT
// text, up to its end mark "q", in order: the loader's count of characters read
// turns into bytes of the image with it (the window's bar and the command line's
// live rows).
std::vector<std::size_t> DataValueEnds(std::string_view text);

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
