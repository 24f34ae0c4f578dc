// TI-TXT images: the text the builder writes, the strict parser, and the data
// files shipped in data/ (demo images and the loader patch), which must be exactly
// what the generators give.
#include "sim/loader_patch.h"
#include "sim/titxt_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using sim::ImageBlock;

// Checks the TI-TXT builder and parser against fixed texts and against each other, then the image
// generators and the data files made from them. The file reader here opens in binary mode so that
// CR LF pairs reach the byte-for-byte comparison unchanged. A file that cannot be opened reads as
// an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SimBuildTiTxt, SixteenUpperCaseValuesPerCrLfLineAndQ) {
    // Two bytes more than one line holds: 0xA0 to 0xAF fill the first line, 0xB0 and 0xB1 wrap to
    // a second.
    std::vector<uint8_t> bytes(18);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(sim::buildTiTxt({{0xF000, bytes}, {0xFFFE, {0x00, 0xF0}}}),
              "@F000\r\n"
              "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF\r\n"
              "B0 B1\r\n"
              "@FFFE\r\n"
              "00 F0\r\n"
              "q\r\n");
    // The options give the line ending and the values per line, so three bytes split into two and
    // one.
    EXPECT_EQ(sim::buildTiTxt({{0x0220, {1, 2, 3}}}, {"\n", 2}), "@0220\n01 02\n03\nq\n");
    EXPECT_EQ(sim::buildTiTxt({}), "q\r\n");
}

TEST(SimParseTiTxt, ReadsBackWhatWasBuilt) {
    for (const auto& image : {sim::demoImage(sim::DemoModel::Forte), sim::demoImage(sim::DemoModel::Tenor),
                              sim::patternImage(0x3000, 48 * 1024, 7)}) {
        // Equality covers block addresses and boundaries as well as the bytes. The pattern image
        // asks for 0x3000 + 0xC000 = 0x10000, right up to the end of the address space.
        EXPECT_EQ(sim::parseTiTxt(sim::buildTiTxt(image)), image);
        EXPECT_EQ(sim::parseTiTxt(sim::buildTiTxt(image, {"\n", 32})), image);
    }
}

TEST(SimParseTiTxt, ContinuationLinesAndEndMarker) {
    // Bytes before any address line land at 0x0000, successive lines extend the same block, and
    // everything after q is ignored, so no block at 0x0020 appears.
    EXPECT_EQ(sim::parseTiTxt("11 22\n@0010\n33\n44 55\r\nq\n@0020\n66\n"),
              (std::vector<ImageBlock>{{0x0000, {0x11, 0x22}}, {0x0010, {0x33, 0x44, 0x55}}}));
    // A short address, a blank line and a missing q are all accepted.
    EXPECT_EQ(sim::parseTiTxt("@10\n\n01\n"), (std::vector<ImageBlock>{{0x0010, {0x01}}}));
}

TEST(SimParseTiTxt, RefusesWhatIsNotTiTxt) {
    // In "@FFFF" the first byte still fits, but the second would fall past the 16-bit address
    // space.
    for (const char* text : {"@F000\n1\n", "@F000\nGG\n", "@F000\n123\n", "@10000\n00\n", "@\n", "@FFFF\n00 01\n",
                             "@F000\n00,01\n"}) {
        EXPECT_FALSE(sim::parseTiTxt(text)) << text;
    }
}

TEST(SimPatternImage, StopsShortOfTheVectorsAndAddsTheResetVector) {
    const auto image = sim::patternImage(0xFF00, 0x200, 1);
    ASSERT_EQ(image.size(), 2u);
    // The request runs past 0xFFFF, but the data ends before 0xFFE0: 0xFFE0 - 0xFF00 = 0xE0 bytes.
    EXPECT_EQ(image[0].bytes.size(), 0xE0u);
    // The vector is stored low byte first, so 00 FF points to 0xFF00, the image's start.
    EXPECT_EQ(image[1], (ImageBlock{0xFFFE, {0x00, 0xFF}}));
    EXPECT_EQ(sim::patternImage(0x3000, 100, 1), sim::patternImage(0x3000, 100, 1));
    EXPECT_NE(sim::patternImage(0x3000, 100, 1)[0].bytes, sim::patternImage(0x3000, 100, 2)[0].bytes);
}

struct DataFile {
    const char* path;
    std::string expected;
};

TEST(SimDataFiles, AreWhatTheGeneratorsGive) {
    const std::string forte = sim::buildTiTxt(sim::demoImage(sim::DemoModel::Forte));
    const std::string tenor = sim::buildTiTxt(sim::demoImage(sim::DemoModel::Tenor));
    for (const DataFile& f : {DataFile{"Demo/QVF-demo.mbl", forte},
                              DataFile{"Demo/QVT-demo.mbl", tenor},
                              DataFile{"PATCH.TXT", sim::loaderPatchText()}}) {
        EXPECT_EQ(readFile(std::string(QUILLON_DATA_DIR) + "/" + f.path), f.expected)
            << f.path << ": regenerate with quillon-sim-pty --print-demo-image / --print-patch";
    }
}

// About 16 KiB: a paced demo run of quillon-upgrade (program and verify) takes about
// a minute, as with a real interface.
TEST(SimDataFiles, DemoImagesAreDemoSizedWithAResetVector) {
    for (auto model : {sim::DemoModel::Forte, sim::DemoModel::Tenor}) {
        std::size_t total = 0;
        bool resetVector = false;
        for (const auto& b : sim::demoImage(model)) {
            // Counts data bytes, not the longer text that encodes them.
            total += b.bytes.size();
            resetVector = resetVector || (b.address == 0xFFFE && b.bytes.size() == 2);
        }
        EXPECT_GE(total, 14u * 1024);
        EXPECT_LE(total, 18u * 1024);
        EXPECT_TRUE(resetVector);
    }
    EXPECT_NE(sim::demoImage(sim::DemoModel::Forte), sim::demoImage(sim::DemoModel::Tenor));
}

}  // namespace
