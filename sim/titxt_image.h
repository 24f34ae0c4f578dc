// Firmware images in the TI-TXT text format ("@ADDR" lines, data lines of
// hexadecimal byte values, "q" at the end), built from address/bytes blocks and
// read back into them, and the project's deterministic demo images.
//
// The parser is the simulator's own, strict reading of the format (values separated
// by blanks, any line end), used by tests and benchmarks as an independent oracle
// of what an image holds; it is not the wizard's reader.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ImageBlock {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const ImageBlock&) const = default;
};

struct TiTxtStyle {
    std::string lineEnd = "\r\n";
    unsigned valuesPerLine = 16;
};

// "@ADDR" per block, the values upper-case and blank-separated, then "q".
std::string buildTiTxt(const std::vector<ImageBlock>& blocks, const TiTxtStyle& style = {});

// The blocks of an image (a data line right after another continues its block);
// nullopt when a line is not valid TI-TXT or data run past 0xFFFF.
std::optional<std::vector<ImageBlock>> parseTiTxt(std::string_view text);

// `size` bytes of a fixed pseudo-random sequence from `seed` at `start`, and a
// reset vector pointing at `start` (a separate "@FFFE" block).  The data are cut
// short of the vector area 0xFFE0.
std::vector<ImageBlock> patternImage(uint16_t start, std::size_t size, uint32_t seed);

// The demo images in data/Image/: about 16 KiB each, different per model.
enum class DemoModel { Forte, Tenor };
std::vector<ImageBlock> demoImage(DemoModel model);

}  // namespace sim
