// The images a run programs, read once into memory before anything is sent to the
// interface, and the checks that keep a run from erasing an interface for an image
// that cannot make it work again.
//
// A firmware image (flash) must be valid TI-TXT and also:
//   - hold data, and set the reset vector (both bytes of 0xFFFE-0xFFFF, not 0xFFFF),
//     or nothing would run after programming;
//   - give no address twice (overlapping segments);
//   - put nothing below 0x0200 (peripheral registers) or into the loader's ROM
//     (0x0C00-0x0FFF), which the loader cannot program.
// The loader patch (PATCH.TXT) is a RAM image: it must be valid TI-TXT and hold data,
// nothing more.
//
// The loader then programs from the copy in memory, so a file replaced during a run
// (by another image, or by a FIFO that would block) changes nothing.
//
// Threading: free functions, safe on any thread.
#pragma once

#include "flavour/build_flavour.h"
#include "serial/titxt_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

// Larger files are refused before they are read: a full 64 KiB image in TI-TXT takes
// about 200 KB.
inline constexpr std::size_t kImageFileLimit = 4u << 20;

inline constexpr uint16_t kResetVector = 0xFFFE;
inline constexpr uint16_t kFirstFlashAddress = 0x0200;   // below: peripheral registers
inline constexpr uint16_t kLoaderRomFirst = 0x0C00;
inline constexpr uint16_t kLoaderRomLast = 0x0FFF;

enum class ImageFault {
    None,
    Unreadable,     // the file cannot be read (reason says why: missing, a folder, ...)
    NotTiTxt,       // a line that is not valid TI-TXT, or data above 0xFFFF
    NoData,         // no data byte at all
    NoResetVector,  // 0xFFFE/0xFFFF not both given, or 0xFFFF
    Overlap,        // an address given twice
    Peripherals,    // data below 0x0200
    LoaderRom,      // data in 0x0C00-0x0FFF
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

// The words for a TI-TXT reader error ("an address line is not ...").
const char* TiTxtProblem(comkit::TiTxtError error);

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
