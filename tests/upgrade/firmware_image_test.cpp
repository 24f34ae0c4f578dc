// The checks an image passes before anything is erased: what would leave the
// interface without a program, or cannot be programmed at all, is refused with its
// reason; the loader patch keeps the rules of a RAM image.
#include "upgrade/firmware_image.h"

#include "sim/loader_patch.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using upgrade::ImageFault;

namespace {

// Feeds image texts to the loaders through a file in a temporary folder and checks the fault, the
// reason and the content that come back. LoadFirmwareImage is held to the rules for main flash
// with a reset vector, LoadPatchImage to those for a RAM image. RefusalForChip then takes a loaded
// image and a chip identity and narrows the permitted addresses further. The tables place
// addresses at the edges of the memory areas, so a limit that moves by one byte shows up in a
// test.
class FirmwareImageTest : public ::testing::Test {
protected:
    // Returns the path of the written file. The name is the same for each call, so an image must
    // be loaded before the next one is written.
    std::string Write(const std::string& text) {
        const fs::path p = dir_ / "QVF-test.mbl";
        // Binary mode keeps "\n" and "\r\n" as given on every platform, which the comparison of
        // the content with the text needs. The temporary stream is destroyed at the end of the
        // statement, so the file is closed before its path is used.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p.string();
    }

    // Must stay ahead of dir_, which is initialised from it; members are built in the order of
    // their declaration.
    test_support::TempDir tempDir_{"image"};
    const fs::path dir_ = tempDir_.path();
};

// A reset vector pointing at 0x4000.
const std::string kVector = "@FFFE\n00 40\n";

TEST_F(FirmwareImageTest, RefusesImagesThatProgramNothingOrWhatTheFlashCannotTake) {
    struct Case {
        const char* name;
        std::string text;
        ImageFault fault;
        const char* reason;  // a part of the reason
    };
    const Case cases[] = {
        {"empty", "", ImageFault::NoData, "holds no data"},
        {"only q", "q\n", ImageFault::NoData, "holds no data"},
        {"blank lines", "\n\r\n\n", ImageFault::NoData, "holds no data"},
        {"address without data", "@4000\nq\n", ImageFault::NoData, "holds no data"},
        {"no reset vector", "@4000\n01 02\nq\n", ImageFault::NoResetVector, "reset vector"},
        {"half a reset vector", "@4000\n01 02\n@FFFE\n00\nq\n", ImageFault::NoResetVector, "reset vector"},
        {"erased reset vector", "@4000\n01 02\n@FFFE\nFF FF\nq\n", ImageFault::NoResetVector, "reset vector"},
        {"overlapping segments", "@4000\n01 02 03\n@4002\n04\n" + kVector, ImageFault::Overlap,
         "line 4: address 0x4002 is given twice"},
        {"above 0xFFFF", "@FFFF\n01 02\n", ImageFault::NotTiTxt, "above address 0xFFFF"},
        // Every byte outside main flash, by what lies there.
        {"peripheral registers", "@01FF\n01 02\n" + kVector, ImageFault::Peripherals,
         "line 2: data at 0x01FF: the peripheral registers"},
        {"RAM start", "@0200\n01\n" + kVector, ImageFault::Ram, "line 2: data at 0x0200: RAM"},
        {"RAM at the patch", "@4000\n01\n@0220\n01 02\n" + kVector, ImageFault::Ram,
         "line 4: data at 0x0220: RAM"},
        {"RAM end", "@09FF\n01\n" + kVector, ImageFault::Ram, "data at 0x09FF: RAM"},
        {"no memory start", "@0A00\n01\n" + kVector, ImageFault::NoMemory, "data at 0x0A00: no memory"},
        {"no memory end", "@0BFF\n01 02\n" + kVector, ImageFault::NoMemory, "data at 0x0BFF: no memory"},
        {"loader ROM start", "@0C00\n01\n" + kVector, ImageFault::LoaderRom, "data at 0x0C00: the loader's ROM"},
        {"loader ROM end", "@0FFF\n01\n" + kVector, ImageFault::LoaderRom, "data at 0x0FFF: the loader's ROM"},
        {"information memory", "@1000\n01 02\n" + kVector, ImageFault::InfoMemory,
         "line 2: data at 0x1000: information memory (the interface's serial number lives there)"},
        {"information memory end", "@10F0\n" + std::string(16 * 3, ' ') + "\n@10FF\n01 02\n" + kVector,
         ImageFault::InfoMemory, "line 4: data at 0x10FF: information memory"},
        // Values that are not exactly two hex digits, and lines that are not what they seem.
        {"three hex digits at a line's end", "@4000\n01 02 1E4\n" + kVector, ImageFault::NotTiTxt,
         "line 2: the value '1E4' has more than two hex digits"},
        {"three hex digits between values", "@4000\n01 ABC 03\n" + kVector, ImageFault::NotTiTxt,
         "line 2: the value 'ABC' has more than two hex digits"},
        {"values run together", "@4000\n0102\n" + kVector, ImageFault::NotTiTxt,
         "line 2: the value '0102' has more than two hex digits"},
        {"one hex digit", "@4000\n01 2 03\n" + kVector, ImageFault::NotTiTxt,
         "line 2: the value '2' has one hex digit"},
        {"not hexadecimal", "@4000\nZZ\n" + kVector, ImageFault::NotTiTxt, "line 2: a data value is not"},
        {"upper-case Q", "@4000\n01\n" + kVector + "Q\n", ImageFault::NotTiTxt,
         "line 5: 'Q' is not the end of the image"},
        {"data before the first address line", "\n01 02\n" + kVector, ImageFault::NotTiTxt,
         "line 2: data come before the first address line"},
        {"a long line going on with q", kVector + "@4000\n01\n" + std::string(126, ' ') + "q\n@5000\n04\n",
         ImageFault::NotTiTxt, "line 5: the line is longer than 126 characters"},
        {"line numbers count lines, not pieces",
         "@4000\n" + std::string(130, ' ') + "\n01 1E4\n" + kVector, ImageFault::NotTiTxt, "line 3: the value"},
    };
    for (const Case& c : cases) {
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(Write(c.text));
        EXPECT_EQ(image.fault, c.fault) << c.name;
        EXPECT_NE(image.reason.find(c.reason), std::string::npos) << c.name << ": " << image.reason;
        // A refused image must not hand out its text, or a caller that overlooks the fault could
        // go on to program it.
        EXPECT_TRUE(image.content.empty()) << c.name;
    }
}

TEST_F(FirmwareImageTest, TakesMainFlashWithBlankRunsAndKeepsItsText) {
    struct Case {
        const char* name;
        std::string text;
        // Counts the data values, the two of the reset vector included: the first case has 1 + 2 +
        // 2 = 5.
        uint32_t dataBytes;
    };
    std::string wideLine;  // 40 values two blanks apart: longer than a piece
    // The line is 159 characters long: 80 digits and 79 blanks. A cut after 126 characters would
    // fall inside the 32nd value, between its "A" and its "5", so this also shows that a value
    // split that way is put together again.
    for (int i = 0; i < 40; ++i) wideLine += (i ? "  " : " ") + std::string("A5");
    const Case cases[] = {
        {"main flash from its largest start", "@1100\n01\n@4000\n04 05\n" + kVector + "q\n", 5},
        {"runs of blanks and tabs", "@4000\n 01  02\t03 \t\n04\n" + kVector + "q\n", 6},
        {"a line longer than a piece", "@4000\r\n" + wideLine + "\r\n" + kVector, 42},
        {"the last byte below the vectors", "@FFDF\n01\n" + kVector, 3},
    };
    for (const Case& c : cases) {
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(Write(c.text));
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.reason;
        // The text comes back byte for byte, with its blanks, tabs and line ends, not in a tidied
        // form.
        EXPECT_EQ(image.content, c.text) << c.name;
        EXPECT_EQ(image.dataBytes, c.dataBytes) << c.name;
    }
}

// The images this project ships and the ones its tests and simulator build stay
// accepted; so does the loader patch, a RAM image with rules of its own.
TEST_F(FirmwareImageTest, TakesTheProjectsOwnImages) {
    const fs::path data(QUILLON_DATA_DIR);
    // Counted so that the test fails when the folder holds no images, instead of passing without
    // having checked one.
    int shipped = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data / "Demo")) {
        if (entry.path().extension() != ".mbl") continue;
        ++shipped;
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(entry.path().string());
        EXPECT_TRUE(image.ok()) << entry.path() << ": " << image.reason;
    }
    EXPECT_GE(shipped, 2);
    // Goes through the patch loader, because the firmware loader refuses data in RAM.
    const upgrade::LoadedImage patch = upgrade::LoadPatchImage((data / "PATCH.TXT").string());
    EXPECT_TRUE(patch.ok()) << patch.reason;
    EXPECT_TRUE(upgrade::LoadPatchImage(Write(sim::loaderPatchText())).ok());

    // Each of the two styles changes one setting of the default, so the seven images below are
    // loaded in three forms each, 21 files in all.
    sim::TiTxtStyle lf;
    lf.lineEnd = "\n";
    sim::TiTxtStyle wide;
    wide.valuesPerLine = 32;
    const std::vector<sim::ImageBlock> built[] = {
        sim::demoImage(sim::DemoModel::Forte),     sim::demoImage(sim::DemoModel::Tenor),
        sim::patternImage(0x2001, 1999, 11),       sim::patternImage(0x3000, 48 * 1024, 7),
        sim::patternImage(0x4000, 1500, 3),        sim::patternImage(0x8000, 300, 5),
        sim::patternImage(0xFF00, 0x200, 1),
    };
    for (const auto& blocks : built) {
        for (const sim::TiTxtStyle& style : {sim::TiTxtStyle{}, lf, wide}) {
            const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(Write(sim::buildTiTxt(blocks, style)));
            // The message gives the start address of the first block, which tells the images apart
            // but not the styles.
            EXPECT_TRUE(image.ok()) << std::hex << blocks.front().address << ": " << image.reason;
        }
    }
}

// With the chip the loader names, bytes below that chip's flash are refused too; an
// identity shared by chips of several flash sizes refuses only what none of them has.
TEST_F(FirmwareImageTest, RefusesWhatTheNamedChipHasNoFlashFor) {
    struct Case {
        uint16_t chip;
        uint16_t address;
        const char* reason;  // nullptr: accepted
    };
    // Neighbouring addresses pin the start of flash from both sides: 0x24FF is refused and 0x2500
    // taken, likewise 0xDFFF and 0xE000, 0xEFFF and 0xF000.
    const Case cases[] = {
        {0xF149, 0x1100, nullptr},                  // F13x/F14x: the F149 has flash from 0x1100
        {0xF169, 0x1100, nullptr},                  // F15x/F16x: the F169 too
        {0xF16C, 0x1100, "line 2: data at 0x1100: RAM on the MSP430F161x"},
        {0xF16C, 0x24FF, "data at 0x24FF: RAM on the MSP430F161x"},
        {0xF16C, 0x2500, nullptr},                  // the F1612's flash
        {0xF123, 0xDFFF, "data at 0xDFFF: no memory on the MSP430F12x"},
        {0xF123, 0xE000, nullptr},
        {0xF112, 0xEFFF, "data at 0xEFFF: no memory on the MSP430F11x"},
        {0xF112, 0xF000, nullptr},
        {0x1234, 0x1100, nullptr},                  // unknown chip: the rules without it
    };
    for (const Case& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "@%04X\n01\n", c.address);
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(Write(text + kVector));
        // The addresses in the table are all main flash under the general rules, so a refusal
        // below comes from the chip alone.
        ASSERT_TRUE(image.ok()) << image.reason;
        const std::optional<std::string> refusal = upgrade::RefusalForChip(image, c.chip);
        if (c.reason == nullptr) {
            // The message is evaluated only when the expectation fails, which is when there is a
            // refusal to dereference.
            EXPECT_FALSE(refusal) << std::hex << c.chip << " " << c.address << ": " << *refusal;
        } else {
            // ASSERT, because the next line dereferences the refusal.
            ASSERT_TRUE(refusal) << std::hex << c.chip << " " << c.address;
            EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
        }
    }
    // The lowest start among the chips that share the identity. An identity that is not known has
    // no start at all, as the last check shows, and that is why 0x1234 refuses nothing above.
    EXPECT_EQ(upgrade::MainFlashStartOfChip(0xF16C), std::optional<uint16_t>(0x2500));
    EXPECT_EQ(upgrade::MainFlashStartOfChip(0xF149), std::optional<uint16_t>(0x1100));
    EXPECT_FALSE(upgrade::MainFlashStartOfChip(0x1234));
    // An image refused already keeps its reason.
    const upgrade::LoadedImage refused = upgrade::LoadFirmwareImage(Write("@1000\n01\n" + kVector));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(upgrade::RefusalForChip(refused, 0xF149), refused.reason);
}

TEST_F(FirmwareImageTest, NamesTheSystemsReasonWithoutALineNumber) {
#ifndef _WIN32
    const fs::path fifo = dir_ / "fifo.mbl";
    // An ordinary open of a named pipe for reading waits for a writer, and none comes here. The
    // loader has to recognise the pipe without waiting, or the test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(dir_ / "missing.mbl").string(), "it cannot be opened (it does not exist)"},
        {dir_.string(), "it cannot be opened (it is a folder"},
#ifndef _WIN32
        {fifo.string(), "it cannot be opened (it is a named pipe"},
#endif
    };
    for (const Case& c : cases) {
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(c.path);
        EXPECT_EQ(image.fault, ImageFault::Unreadable) << c.path;
        // rfind with position 0 matches at the start only, so a "line N:" in front of the reason
        // would fail the test.
        EXPECT_EQ(image.reason.rfind(c.reason, 0), 0u) << image.reason;
        // Lines count from 1, so 0 says that the fault belongs to no line.
        EXPECT_EQ(image.line, 0u);
    }
}

TEST_F(FirmwareImageTest, PatchIsARamImageWithoutAResetVector) {
    // 0x0220 lies in RAM and there is no reset vector: the firmware loader refuses both, the patch
    // loader accepts them.
    EXPECT_TRUE(upgrade::LoadPatchImage(Write("@0220\n31 40 00 0A\nq\n")).ok());
    EXPECT_TRUE(upgrade::LoadPatchImage(Write("@0220\n31  40\t00 0A\nq\n")).ok());
    // The rules of the text format hold for a patch too: it needs data, and its values must be
    // exactly two hex digits, so "400" is refused.
    EXPECT_EQ(upgrade::LoadPatchImage(Write("q\n")).fault, ImageFault::NoData);
    EXPECT_EQ(upgrade::LoadPatchImage(Write("@0220\nXY\n")).fault, ImageFault::NotTiTxt);
    EXPECT_EQ(upgrade::LoadPatchImage(Write("@0220\n31 400\n")).fault, ImageFault::NotTiTxt);
    const upgrade::LoadedImage early = upgrade::LoadPatchImage(Write("31 40\n@0220\n00 0A\n"));
    EXPECT_EQ(early.fault, ImageFault::NotTiTxt);
    EXPECT_NE(early.reason.find("line 1: data come before the first address line"), std::string::npos)
        << early.reason;
}

}  // namespace
