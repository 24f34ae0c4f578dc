// The checks an image passes before anything is erased: what would leave the
// interface without a program, or cannot be programmed at all, is refused with its
// reason; the loader patch keeps the rules of a RAM image.
#include "upgrade/firmware_image.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using upgrade::ImageFault;

namespace {

class FirmwareImageTest : public ::testing::Test {
protected:
    std::string Write(const std::string& text) {
        const fs::path p = dir_ / "QVF-test.mbl";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p.string();
    }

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
        {"peripheral registers", "@01FF\n01 02\n" + kVector, ImageFault::Peripherals,
         "line 2: data at 0x01FF lie below 0x0200"},
        {"loader ROM start", "@0BFF\n01 02\n" + kVector, ImageFault::LoaderRom, "data at 0x0C00"},
        {"loader ROM end", "@0FFF\n01\n" + kVector, ImageFault::LoaderRom, "data at 0x0FFF"},
        {"not TI-TXT", "@4000\nZZ\n" + kVector, ImageFault::NotTiTxt, "line 2: a data value"},
        {"above 0xFFFF", "@FFFF\n01 02\n", ImageFault::NotTiTxt, "above address 0xFFFF"},
    };
    for (const Case& c : cases) {
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(Write(c.text));
        EXPECT_EQ(image.fault, c.fault) << c.name;
        EXPECT_NE(image.reason.find(c.reason), std::string::npos) << c.name << ": " << image.reason;
        EXPECT_TRUE(image.content.empty()) << c.name;
    }
}

TEST_F(FirmwareImageTest, TakesAProgramAroundTheLoaderRomAndKeepsItsText) {
    // 0x0200-0x0BFF (RAM), information flash, main flash and the vector: all fine.
    const std::string text = "@0200\n01\n@0BFF\n02\n@1000\n03\n@4000\n04 05\n" + kVector + "q\n";
    const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(Write(text));
    ASSERT_TRUE(image.ok()) << image.reason;
    EXPECT_EQ(image.content, text);
    EXPECT_EQ(image.dataBytes, 7u);
}

TEST_F(FirmwareImageTest, NamesTheSystemsReasonWithoutALineNumber) {
#ifndef _WIN32
    const fs::path fifo = dir_ / "fifo.mbl";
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
        EXPECT_EQ(image.reason.rfind(c.reason, 0), 0u) << image.reason;
        EXPECT_EQ(image.line, 0u);
    }
}

TEST_F(FirmwareImageTest, PatchIsARamImageWithoutAResetVector) {
    EXPECT_TRUE(upgrade::LoadPatchImage(Write("@0220\n31 40 00 0A\nq\n")).ok());
    EXPECT_EQ(upgrade::LoadPatchImage(Write("q\n")).fault, ImageFault::NoData);
    EXPECT_EQ(upgrade::LoadPatchImage(Write("@0220\nXY\n")).fault, ImageFault::NotTiTxt);
}

}  // namespace
