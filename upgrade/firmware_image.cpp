// Reading and checking the images of a run (see firmware_image.h).
#include "upgrade/firmware_image.h"

#include "platform/system/file_read.h"

#include <cctype>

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

// What lies below main flash on every chip, by address.
struct Region {
    uint16_t first;
    uint16_t last;
    ImageFault fault;
    const char* what;
};
constexpr Region kBelowMainFlash[] = {
    {0x0000, kFirstRamAddress - 1, ImageFault::Peripherals, "the peripheral registers"},
    {kFirstRamAddress, kNoMemoryFirst - 1, ImageFault::Ram, "RAM (its content is lost at restart)"},
    {kNoMemoryFirst, kLoaderRomFirst - 1, ImageFault::NoMemory, "no memory"},
    {kLoaderRomFirst, kLoaderRomLast, ImageFault::LoaderRom, "the loader's ROM, which cannot be programmed"},
    {kInfoMemoryFirst, kInfoMemoryLast, ImageFault::InfoMemory,
     "information memory (the interface's serial number lives there)"},
};

// The chips of the MSP430F1xx loaders, by the identity their boot ROM holds at
// 0x0FF0 (TI's bootstrap loader and device documentation), with the lowest main
// flash start among the chips of that identity (from their datasheets) and the RAM
// that all of them have from 0x1100 up, when any.
struct ChipFlash {
    uint16_t id;
    const char* family;
    uint16_t mainFlashFirst;
    uint16_t highRamLast;  // 0: no RAM above 0x10FF
};
constexpr ChipFlash kChips[] = {
    {0xF112, "MSP430F11x", 0xF000, 0},       // F11x, F11x1: 1 KB to 4 KB
    {0xF123, "MSP430F12x", 0xE000, 0},       // F122 4 KB, F123 8 KB
    {0xF149, "MSP430F13x/F14x", 0x1100, 0},  // F133 8 KB ... F149 60 KB
    {0xF169, "MSP430F15x/F16x", 0x1100, 0},  // F155 16 KB ... F169 60 KB
    {0xF16C, "MSP430F161x", 0x2500, 0x24FF}, // F1610 32 KB, F1611 48 KB, F1612 55 KB; 5 KB RAM or more
};

const ChipFlash* FindChip(uint16_t id) {
    for (const ChipFlash& chip : kChips) {
        if (chip.id == id) return &chip;
    }
    return nullptr;
}

// Calls `visit(address, value, line)` for every data byte of an image that passed the
// TI-TXT check, until it answers false.
template <typename Visit>
void ForEachByte(const std::string& content, Visit visit) {
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    comkit::TiTxtLine line;
    uint32_t cursor = 0;
    while (reader.next(line)) {
        if (line.kind == comkit::TiTxtKind::Address) {
            cursor = line.address;
            continue;
        }
        for (uint32_t i = 0; i < line.valueCount; ++i, ++cursor) {
            if (!visit(cursor, line.values[i], reader.lineNumber())) return;
        }
    }
}

std::string SyntaxReason(const comkit::TiTxtCheck& check) {
    const std::string value = check.badValue;
    switch (check.error) {
    case comkit::TiTxtError::ShortValue:
        return "the value '" + value + "' has one hex digit; a value is exactly two (0" + value + ")";
    case comkit::TiTxtError::LongValue:
        return "the value '" + value +
               "' has more than two hex digits; a value is exactly two, values apart by blanks";
    case comkit::TiTxtError::UpperCaseEnd:
        return "'Q' is not the end of the image: the end is a lower-case 'q'";
    default:
        return TiTxtProblem(check.error);
    }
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
        out = Refuse(ImageFault::NotTiTxt, SyntaxReason(check), check.line);
        return false;
    }
    if (check.dataBytes == 0) {
        out = Refuse(ImageFault::NoData, "it holds no data");
        return false;
    }
    if (check.dataBeforeAddressLine != 0) {
        out = Refuse(ImageFault::NotTiTxt,
                     "data come before the first address line ('@' and an address), so they would "
                     "go to address 0x0000",
                     check.dataBeforeAddressLine);
        return false;
    }
    out.content = std::move(file.content);
    out.dataBytes = check.dataBytes;
    return true;
}

// Walks the data of an image that passed the TI-TXT check and refuses what the flash
// cannot take or what would leave the interface without a program.
LoadedImage CheckFlashLayout(LoadedImage image) {
    auto seen = std::make_unique<std::bitset<0x10000>>();
    uint8_t vector[2] = {0xFF, 0xFF};
    LoadedImage refusal;
    ForEachByte(image.content, [&](uint32_t at, uint8_t value, uint32_t line) {
        if (at < kMainFlashFirst) {
            for (const Region& region : kBelowMainFlash) {
                if (at >= region.first && at <= region.last) {
                    refusal = Refuse(region.fault,
                                     "data at " + Hex4(at) + ": " + region.what +
                                         "; a firmware image may fill main flash only (" +
                                         Hex4(kMainFlashFirst) + "-0xFFFF)",
                                     line);
                    return false;
                }
            }
        }
        if (seen->test(at)) {
            refusal = Refuse(ImageFault::Overlap,
                             "address " + Hex4(at) + " is given twice (overlapping segments)", line);
            return false;
        }
        seen->set(at);
        if (at >= kResetVector) vector[at - kResetVector] = value;
        return true;
    });
    if (!refusal.ok()) return refusal;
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
    case comkit::TiTxtError::ShortValue: return "a data value has one hex digit; a value is exactly two";
    case comkit::TiTxtError::LongValue: return "a data value has more than two hex digits";
    case comkit::TiTxtError::UpperCaseEnd: return "a line starts with 'Q'; the end of the image is a lower-case 'q'";
    case comkit::TiTxtError::SplitLine:
        return "the line is longer than 126 characters and goes on with 'q' or '@', which would "
               "end the image or set an address in the middle of the line";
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

std::optional<uint16_t> MainFlashStartOfChip(uint16_t chipId) {
    const ChipFlash* chip = FindChip(chipId);
    if (!chip) return std::nullopt;
    return chip->mainFlashFirst;
}

std::optional<std::string> RefusalForChip(const LoadedImage& image, uint16_t chipId) {
    if (!image.ok()) return image.reason;
    const ChipFlash* chip = FindChip(chipId);
    if (!chip) return std::nullopt;
    std::optional<std::string> refusal;
    ForEachByte(image.content, [&](uint32_t at, uint8_t, uint32_t line) {
        if (at >= chip->mainFlashFirst) return true;
        const bool ram = at >= kMainFlashFirst && at <= chip->highRamLast;
        refusal = "line " + std::to_string(line) + ": data at " + Hex4(at) + ": " +
                  (ram ? "RAM on the " : "no memory on the ") + chip->family +
                  " (the loader names chip " + Hex4(chip->id) + "; its main flash starts at " +
                  Hex4(chip->mainFlashFirst) + ")";
        return false;
    });
    return refusal;
}

std::vector<std::size_t> DataValueEnds(std::string_view text) {
    std::vector<std::size_t> ends;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t first = i;
        while (first < n && (text[first] == ' ' || text[first] == '\t')) ++first;
        if (first < n && (text[first] == 'q' || text[first] == 'Q')) break;
        const bool data = first < n && text[first] != '@';
        std::size_t k = i;
        int digits = 0;
        for (; k < n && text[k] != '\r' && text[k] != '\n'; ++k) {
            if (data && std::isxdigit(static_cast<unsigned char>(text[k]))) {
                ++digits;
            } else {
                if (digits == 2) ends.push_back(k);
                digits = 0;
            }
        }
        if (digits == 2) ends.push_back(k);
        while (k < n && (text[k] == '\r' || text[k] == '\n')) ++k;
        i = k;
    }
    return ends;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
