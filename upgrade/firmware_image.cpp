// Reading and checking the images of a run (see firmware_image.h).
#include "upgrade/firmware_image.h"

#include "platform/file_read.h"

#include <bitset>
#include <cstdio>
#include <memory>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

namespace {

std::string Hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

LoadedImage Refuse(ImageFault fault, std::string reason, uint32_t line = 0) {
    LoadedImage r;
    r.fault = fault;
    r.line = line;
    r.reason = line ? "line " + std::to_string(line) + ": " + reason : std::move(reason);
    return r;
}

// Reads the file and checks it as TI-TXT; the content stays in `out` when it passes.
bool ReadTiTxt(const std::string& path, LoadedImage& out) {
    platform::FileReadResult file = platform::readRegularFile(path, kImageFileLimit);
    if (!file.ok()) {
        out = Refuse(ImageFault::Unreadable, "it cannot be opened (" + file.reason() + ")");
        return false;
    }
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(file.content.data()),
                               file.content.size());
    const comkit::TiTxtCheck check = comkit::checkTiTxt(reader);
    if (check.error != comkit::TiTxtError::None) {
        out = Refuse(ImageFault::NotTiTxt, TiTxtProblem(check.error), check.piece);
        return false;
    }
    if (check.dataBytes == 0) {
        out = Refuse(ImageFault::NoData, "it holds no data");
        return false;
    }
    out.content = std::move(file.content);
    out.dataBytes = check.dataBytes;
    return true;
}

// Walks the data of an image that passed the TI-TXT check and refuses what the flash
// cannot take or what would leave the interface without a program.
LoadedImage CheckFlashLayout(LoadedImage image) {
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(image.content.data()),
                               image.content.size());
    auto seen = std::make_unique<std::bitset<0x10000>>();
    uint8_t vector[2] = {0xFF, 0xFF};
    comkit::TiTxtLine line;
    uint32_t cursor = 0;
    while (reader.next(line)) {
        if (line.kind == comkit::TiTxtKind::Address) {
            cursor = line.address;
            continue;
        }
        for (uint32_t i = 0; i < line.valueCount; ++i, ++cursor) {
            const uint32_t at = cursor;
            if (at < kFirstFlashAddress) {
                return Refuse(ImageFault::Peripherals,
                              "data at " + Hex4(at) +
                                  " lie below 0x0200, in the peripheral registers",
                              reader.pieceNumber());
            }
            if (at >= kLoaderRomFirst && at <= kLoaderRomLast) {
                return Refuse(ImageFault::LoaderRom,
                              "data at " + Hex4(at) +
                                  " lie in the loader's ROM (0x0C00-0x0FFF), which cannot be programmed",
                              reader.pieceNumber());
            }
            if (seen->test(at)) {
                return Refuse(ImageFault::Overlap,
                              "address " + Hex4(at) + " is given twice (overlapping segments)",
                              reader.pieceNumber());
            }
            seen->set(at);
            if (at >= kResetVector) vector[at - kResetVector] = line.values[i];
        }
    }
    const bool vectorSet = seen->test(kResetVector) && seen->test(kResetVector + 1) &&
                           !(vector[0] == 0xFF && vector[1] == 0xFF);
    if (!vectorSet) {
        return Refuse(ImageFault::NoResetVector,
                      "its reset vector (0xFFFE-0xFFFF) is not set, so the interface would run "
                      "nothing after programming");
    }
    return image;
}

}  // namespace

const char* TiTxtProblem(comkit::TiTxtError e) {
    switch (e) {
    case comkit::TiTxtError::None: return "";
    case comkit::TiTxtError::OpenFailed: return "it cannot be opened";
    case comkit::TiTxtError::ReadFailed: return "it cannot be read to its end";
    case comkit::TiTxtError::BadAddress: return "an address line is not '@' and a hexadecimal number";
    case comkit::TiTxtError::BadData: return "a data value is not a hexadecimal byte";
    case comkit::TiTxtError::OutOfRange: return "data lie above address 0xFFFF";
    }
    return "it is not a valid TI-TXT image";
}

LoadedImage LoadFirmwareImage(const std::string& path) {
    LoadedImage image;
    if (!ReadTiTxt(path, image)) return image;
    return CheckFlashLayout(std::move(image));
}

LoadedImage LoadPatchImage(const std::string& path) {
    LoadedImage image;
    ReadTiTxt(path, image);
    return image;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
