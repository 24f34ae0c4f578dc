// The patch that the old loaders (version 0x0110 and lower) need before they
// program or read flash, as this project ships it in data/PATCH.TXT: a small block
// of our own bytes loaded into RAM at 0x0220.  The simulated loader takes the RAM
// for "the patch" only when it holds these bytes exactly, so a patch that was not
// loaded, or loaded wrongly, is noticed.
//
// Thread safety: pure functions over constant data.
#pragma once

#include "sim/memory_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

const std::vector<uint8_t>& loaderPatchBytes();
// PATCH.TXT: "@0220", the bytes 16 to a line, "q"; CR LF line ends.
std::string loaderPatchText();
// True when RAM at 0x0220 holds the patch.
bool patchPresent(const Msp430Memory& memory);

}  // namespace sim
