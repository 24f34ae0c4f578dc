// The state a simulated interface ends in, as quillon-sim-pty's --report-file writes
// it for scripts and tests: one "key=value" line each.
//
//   mode=firmware            the mode at the end (reset, firmware, halted, loader)
//   serial-stored=yes        whether information flash holds a serial number
//   serial=QVF0012345        the serial number (empty when none is stored)
//   image=equal              with an image to compare: main flash holds the image's
//                            bytes and is erased (0xFF) everywhere else, and any
//                            image bytes outside main flash match as well; else
//                            "differs at 0xADDR (device 0xDD, image 0xII)"
//   mass-erases=1            mass erases carried out
//   loader-starts=1          times the loader started
//   firmware-starts=2        times the firmware started
//
// Thread safety: pure functions.
#pragma once

#include "sim/quillon_sim.h"
#include "sim/titxt_image.h"

#include <optional>
#include <string>
#include <vector>

namespace simpty {

std::string endReport(const sim::QuillonSim& device,
                      const std::optional<std::vector<sim::ImageBlock>>& image);

// "equal", or where the device's memory first differs from `image`.
std::string compareWithImage(const sim::QuillonSim& device,
                             const std::vector<sim::ImageBlock>& image);

}  // namespace simpty
