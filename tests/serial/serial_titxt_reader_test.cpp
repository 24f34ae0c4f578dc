// The TI-TXT line reader and the image check, without any device.
#include "serial/titxt_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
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
        // Runs of blanks between values, and blanks before the first: the meaning is plain.
        {"AA  BB  CC\r\n", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"  AA\t BB \t CC\n", TiTxtKind::Data, TiTxtError::None, 0, {0xAA, 0xBB, 0xCC}},
        {"\r\n", TiTxtKind::Data, TiTxtError::None, 0, {}},
        {" \t \n", TiTxtKind::Data, TiTxtError::None, 0, {}},
        // A value is exactly two hex digits: one digit is not a byte, a third is not
        // dropped (other readers refuse "1E4"; taking it as E4 programs a wrong byte).
        {"1  2  F\n", TiTxtKind::Data, TiTxtError::ShortValue, 0, {}},
        {"1 2 F\n", TiTxtKind::Data, TiTxtError::ShortValue, 0, {}},
        {"A B\r\n", TiTxtKind::Data, TiTxtError::ShortValue, 0, {}},
        {"AA B\r\n", TiTxtKind::Data, TiTxtError::ShortValue, 0, {}},
        {"AA 1E4\n", TiTxtKind::Data, TiTxtError::LongValue, 0, {}},
        {"AA 1E4", TiTxtKind::Data, TiTxtError::LongValue, 0, {}},
        {"ABC DEF\n", TiTxtKind::Data, TiTxtError::LongValue, 0, {}},
        {"AABB\r\n", TiTxtKind::Data, TiTxtError::LongValue, 0, {}},
        {"Q\r\n", TiTxtKind::Data, TiTxtError::UpperCaseEnd, 0, {}},
        {"Q", TiTxtKind::Data, TiTxtError::UpperCaseEnd, 0, {}},
        {"AG BB\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
        {"AA,BB\r\n", TiTxtKind::Data, TiTxtError::BadData, 0, {}},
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

TEST(TiTxtPiece, NamesTheValueThatIsWrong) {
    const std::pair<std::string, std::string> cases[] = {
        {"AA 1E4\r\n", "1E4"},
        {"AA  B\n", "B"},
        {"AG BB\n", "AG"},
        {"Q\n", "Q"},
        {"AA 0123456789ABCDEF\n", "0123456..."},
        {std::string("AA \x01\n", 5), "?"},
    };
    for (const auto& [piece, token] : cases) {
        comkit::TiTxtLine line;
        comkit::parseTiTxtPiece(piece.data(), piece.size(), line);
        EXPECT_NE(line.error, TiTxtError::None) << piece;
        EXPECT_EQ(std::string(line.badValue), token) << piece;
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

// A line longer than a piece is cut before a value, never inside one, and keeps its
// line number for every piece.
TEST(TiTxtReader, CutsALongLineBetweenValuesAndCountsLines) {
    std::string longLine = " ";
    std::vector<uint8_t> expected;
    for (int i = 0; i < 40; ++i) {
        char v[3];
        std::snprintf(v, sizeof v, "%02X", i);
        longLine += std::string(i ? "  " : "") + v;
        expected.push_back(static_cast<uint8_t>(i));
    }
    const std::string text = "@4000\n" + longLine + "\nZZ\n";
    // Bytes in memory and an open file read alike.
    const std::string path = ::testing::TempDir() + "titxt-long-" + std::to_string(::getpid()) + ".txt";
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    comkit::TiTxtReader inMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    comkit::TiTxtReader fromFile(file);
    for (comkit::TiTxtReader* reader : {&inMemory, &fromFile}) {
        comkit::TiTxtLine line;
        std::vector<uint8_t> values;
        std::vector<uint32_t> lineNumbers;
        uint32_t chars = 0;
        while (reader->next(line)) {
            lineNumbers.push_back(reader->lineNumber());
            chars += line.chars;
            if (line.kind == TiTxtKind::Data && line.error == TiTxtError::None) {
                values.insert(values.end(), line.values, line.values + line.valueCount);
            }
            if (reader->lineNumber() == 2) {
                EXPECT_EQ(line.error, TiTxtError::None);
            }
        }
        EXPECT_EQ(values, expected);
        EXPECT_EQ(lineNumbers, (std::vector<uint32_t>{1, 2, 2, 3}));
        EXPECT_EQ(chars, text.size());
    }
    std::fclose(file);
    std::remove(path.c_str());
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
        uint32_t line;   // the line of the error, or of the first data before any address
        uint32_t bytes;
    };
    const std::string longLine(44 * 3, ' ');  // two pieces
    const Case cases[] = {
        {"@F000\r\nAA BB CC\r\n@FFFE\r\n01 02\r\nq\r\n", TiTxtError::None, 0, 0, 5},
        {"", TiTxtError::None, 0, 0, 0},
        {"@F000\r\nAA\r\n\r\nAA ZZ\r\nq\r\n", TiTxtError::BadData, 4, 4, 0},
        {"@F000\r\n" + longLine + "\r\nAA ZZ\r\nq\r\n", TiTxtError::BadData, 4, 3, 0},
        {"@F000\r\n@F00X\r\n", TiTxtError::BadAddress, 2, 2, 0},
        {"@10000\r\n", TiTxtError::OutOfRange, 1, 1, 0},
        {"@FFFE\r\n01 02 03\r\n", TiTxtError::OutOfRange, 2, 2, 0},
        {"@F000\r\nq\r\nZZ\r\n", TiTxtError::None, 0, 0, 0},
        {"@F000\r\n01 1E4\r\n", TiTxtError::LongValue, 2, 2, 0},
        {"@F000\r\n01\r\nQ\r\n", TiTxtError::UpperCaseEnd, 3, 3, 0},
        // A piece that goes on a long line never ends the image or sets an address.
        {"@F000\r\n" + std::string(126, ' ') + "q\r\n01\r\n", TiTxtError::SplitLine, 3, 2, 0},
        {"@F000\r\n" + std::string(126, ' ') + "@F100\r\n", TiTxtError::SplitLine, 3, 2, 0},
        // Data before any address are read (they go to 0); the check says where.
        {"\r\n01 02\r\n@F000\r\n03\r\n", TiTxtError::None, 0, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const comkit::TiTxtCheck check = comkit::checkTiTxtFile(write(c.text).c_str());
        EXPECT_EQ(check.error, c.error);
        EXPECT_EQ(check.piece, c.piece);
        EXPECT_EQ(c.error == TiTxtError::None ? check.dataBeforeAddressLine : check.line, c.line);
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
