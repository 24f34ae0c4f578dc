// The TI-TXT line reader and the image check, without any device.
#include "serial/titxt_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using comkit::TiTxtError;
using comkit::TiTxtKind;

struct Parsed {
    TiTxtKind kind;
    TiTxtError error;
    uint32_t address;
    std::vector<uint8_t> values;
};

Parsed parse(const std::string& piece) {
    comkit::TiTxtLine line;
    comkit::parseTiTxtPiece(piece.data(), piece.size(), line);
    return {line.kind, line.error, line.address, {line.values, line.values + line.valueCount}};
}

TEST(TiTxtPiece, IsReadByItsFirstCharacterAndItsFields) {
    struct Case {
        std::string piece;
        TiTxtKind kind;
        TiTxtError error;
        uint32_t address;
        std::vector<uint8_t> values;
    };
    const Case cases[] = {
        {"q\r\n", TiTxtKind::End, TiTxtError::None, 0, {}},
        {"qanything", TiTxtKind::End, TiTxtError::None, 0, {}},
        {"@F000\r\n", TiTxtKind::Address, TiTxtError::None, 0xF000, {}},
        {"@ 1100 \n", TiTxtKind::Address, TiTxtError::None, 0x1100, {}},
        {"@12345\n", TiTxtKind::Address, TiTxtError::None, 0x12345, {}},
        {"@\r\n", TiTxtKind::Address, TiTxtError::BadAddress, 0, {}},
        {"@F0G0\r\n", TiTxtKind::Address, TiTxtError::BadAddress, 0xF0, {}},
        {"AA BB CC\r\n", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"AA BB CC\n", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"AA BB CC\r", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"AA BB CC", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"aa bb cc  \t\n", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"1  2  F\n", TiTxtKind::Data, TiTxtError::None, 0, {0x01, 0x02, 0x0F}},
        {"1 2 F\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},  // fields out of step
        {"AA ABC\n", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBC}},  // low 8 bits
        {"ABC DEF\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},  // " DEF" runs past its field
        {"\r\n", TiTxtKind::Data, TiTxtError::None, 0, {}},
        {"Q\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
        {"AG BB\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
        {"A B\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
        {"AABB\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
        {"AA  BB  CC\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
        {std::string("AA\0BB\n", 6), TiTxtKind::Data, TiTxtError::BadData, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const Parsed p = parse(c.piece);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.error, c.error);
        if (c.error == TiTxtError::None) {
            EXPECT_EQ(p.address, c.address);
            EXPECT_EQ(p.values, c.values);
        }
    }
}

std::vector<uint32_t> pieceLengths(const std::string& text, TiTxtError* endError = nullptr) {
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::vector<uint32_t> lengths;
    comkit::TiTxtLine line;
    while (reader.next(line)) lengths.push_back(line.chars);
    if (endError) *endError = line.error;
    return lengths;
}

TEST(TiTxtReader, SplitsAtEveryLineEndAndAt126Characters) {
    EXPECT_EQ(pieceLengths("AA\r\nBB\nCC\rDD"), (std::vector<uint32_t>{4, 3, 3, 2}));
    EXPECT_EQ(pieceLengths("\r\r\n\n"), (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(pieceLengths(std::string(130, ' ') + "\n"), (std::vector<uint32_t>{126, 5}));
    // A CR that fills a piece leaves its LF to the next one.
    EXPECT_EQ(pieceLengths(std::string(125, ' ') + "\r\n"), (std::vector<uint32_t>{126, 1}));
    EXPECT_EQ(pieceLengths("AA\nq\nBB\n"), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(pieceLengths("").empty());
}

TEST(TiTxtReader, RewindStartsAgain) {
    const std::string text = "@F000\nAA\n";
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    comkit::TiTxtLine line;
    while (reader.next(line)) {
    }
    ASSERT_TRUE(reader.rewind());
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line.kind, TiTxtKind::Address);
    EXPECT_EQ(reader.pieceNumber(), 1u);
}

class TiTxtFileCheck : public ::testing::Test {
protected:
    std::string write(const std::string& text) {
        path_ = ::testing::TempDir() + "comkit_check_" + std::to_string(::getpid()) + ".txt";
        std::ofstream(path_, std::ios::binary) << text;
        return path_;
    }
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    std::string path_;
};

TEST_F(TiTxtFileCheck, ReportsTheFirstBadLineOrTheDataSize) {
    struct Case {
        std::string text;
        TiTxtError error;
        uint32_t piece;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"@F000\r\nAA BB CC\r\n@FFFE\r\n01 02\r\nq\r\n", TiTxtError::None, 0, 5},
        {"", TiTxtError::None, 0, 0},
        {"@F000\r\nAA\r\n\r\nAA ZZ\r\nq\r\n", TiTxtError::BadData, 4, 0},
        {"@F000\r\n@F00X\r\n", TiTxtError::BadAddress, 2, 0},
        {"@10000\r\n", TiTxtError::OutOfRange, 1, 0},
        {"@FFFE\r\n01 02 03\r\n", TiTxtError::OutOfRange, 2, 0},
        {"@F000\r\nq\r\nZZ\r\n", TiTxtError::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const comkit::TiTxtCheck check = comkit::checkTiTxtFile(write(c.text).c_str());
        EXPECT_EQ(check.error, c.error);
        EXPECT_EQ(check.piece, c.piece);
        EXPECT_EQ(check.dataBytes, c.bytes);
    }
    EXPECT_EQ(comkit::checkTiTxtFile((::testing::TempDir() + "no-such-image").c_str()).error,
              TiTxtError::OpenFailed);
    EXPECT_EQ(comkit::checkTiTxtFile(nullptr).error, TiTxtError::OpenFailed);
    // A FIFO or a folder is refused at once instead of being waited on.
#ifndef _WIN32
    const std::string fifo = ::testing::TempDir() + "titxt-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(comkit::checkTiTxtFile(fifo.c_str()).error, TiTxtError::OpenFailed);
    ::unlink(fifo.c_str());
#endif
    EXPECT_EQ(comkit::checkTiTxtFile(::testing::TempDir().c_str()).error, TiTxtError::OpenFailed);
}

}  // namespace
