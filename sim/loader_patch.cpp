// The simulator's loader patch.
#include "sim/loader_patch.h"

#include "sim/bsl_frame.h"
#include "sim/titxt_image.h"

namespace sim {

const std::vector<uint8_t>& loaderPatchBytes() {
    static const std::vector<uint8_t> bytes = [] {
        // A recognisable head ("QLPATCH1"), then 88 bytes of a fixed sequence.
        std::vector<uint8_t> b{'Q', 'L', 'P', 'A', 'T', 'C', 'H', '1'};
        for (unsigned i = 0; b.size() < 96; ++i)
            b.push_back(static_cast<uint8_t>((i * 73u + 0x29u) ^ (i >> 3)));
        return b;
    }();
    return bytes;
}

std::string loaderPatchText() {
    return buildTiTxt({{bsl::kPatchAddress, loaderPatchBytes()}});
}

bool patchPresent(const Msp430Memory& memory) {
    const auto& p = loaderPatchBytes();
    return memory.read(bsl::kPatchAddress, p.size()) == p;
}

}  // namespace sim
