// CMySerial1 session: programming TI-TXT images (blocks, addresses, progress, line
// ends, refused images), erase check and verification, the password, signing off.
#include "tests/support/fake_bsl.h"
#include "serial/bsl_client.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using fake::hex;

class ProgressLog : public CProgressOwner {
public:
    void SetProgressPos(int pos) noexcept override { positions.push_back(pos); }
    std::vector<int> positions;
};

std::string imageFile(const std::string& text) {
    static std::atomic<int> counter{0};
    const std::string path = ::testing::TempDir() + "comkit_image_" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter++) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string dataLine(int first, int count, const char* end = "\r\n") {
    std::string line;
    for (int i = 0; i < count; ++i) {
        char field[4];
        std::snprintf(field, sizeof field, "%02X ", (first + i) & 0xFF);
        line += field;
    }
    line.pop_back();
    return line + end;
}

// Address and data of each write frame, as "F000: AA BB".
std::vector<std::string> writes(const fake::FakeBsl& bsl) {
    std::vector<std::string> out;
    for (const fake::Frame& f : bsl.framesOf(0x12)) {
        char address[8];
        std::snprintf(address, sizeof address, "%04X: ", f.address);
        out.push_back(address + hex(f.data));
    }
    return out;
}

class BslSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(client.comInit("fake:session", 300, 4), 0);
        client.doWait = 0;
        client.progressOwner = &progress;
        line->clearLog();
    }

    int program(const std::string& image, unsigned action) {
        return client.programTIText(imageFile(image).c_str(), action);
    }

    std::shared_ptr<fake::FakeLine> line = fake::FakeLine::attach("session");
    std::unique_ptr<fake::FakeBsl> bsl = std::make_unique<fake::FakeBsl>(line);
    ProgressLog progress;
    CMySerial1 client;
};

TEST_F(BslSession, ImagesAreWrittenBlockByBlockWithOneProgressStepPerLine) {
    struct Case {
        const char* name;
        std::string image;
        std::vector<std::string> writes;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"one line of four values", "@F000\r\nAA BB CC DD\r\nq\r\n", {"F000: AA BB CC DD"}, {7, 20}},
        {"data before any address go to 0", "01 02 03 04\r\nq\r\n", {"0000: 01 02 03 04"}, {13}},
        {"empty file", "", {}, {}},
        {"addresses only", "@F000\r\n@F100\r\nq\r\n", {}, {7, 14}},
        {"an empty line moves the progress only", "@F000\r\n\r\nAA BB\r\nq\r\n", {"F000: AA BB"}, {7, 9, 16}},
        {"an address line ends the block", "@F000\r\nAA BB\r\n@F100\r\nCC DD\r\nq\r\n",
         {"F000: AA BB", "F100: CC DD"}, {7, 14, 21, 28}},
        {"nothing after q is read", "@F000\r\nAA BB\r\nq\r\nCC DD\r\nnot hex\r\n", {"F000: AA BB"}, {7, 14}},
        {"the end of the file ends the image", "@F000\r\nAA BB", {"F000: AA BB"}, {7, 12}},
        {"odd length gets a pad byte", "@F000\r\nAA BB CC\r\nq\r\n", {"F000: AA BB CC FF"}, {7, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bsl->frames.clear();
        progress.positions.clear();
        EXPECT_EQ(program(c.image, 1), 0);
        EXPECT_EQ(writes(*bsl), c.writes);
        EXPECT_EQ(progress.positions, c.progress);
        if (c.writes.empty()) {
            EXPECT_TRUE(bsl->frames.empty());
        }
    }
    EXPECT_EQ(client.charsRead, 17);  // of the last image
}

TEST_F(BslSession, FifteenLinesOfSixteenMakeA240ByteBlock) {
    std::string image = "@F000\r\n";
    for (int i = 0; i < 16; ++i) image += dataLine(i * 16, 16);
    image += "q\r\n";
    std::vector<std::size_t> writesAtProgress;
    struct Snapshot : CProgressOwner {
        const fake::FakeBsl* bsl;
        std::vector<std::size_t>* out;
        void SetProgressPos(int) noexcept override { out->push_back(bsl->framesOf(0x12).size()); }
    } snapshot;
    snapshot.bsl = bsl.get();
    snapshot.out = &writesAtProgress;
    client.progressOwner = &snapshot;

    EXPECT_EQ(program(image, 1), 0);
    const auto frames = bsl->framesOf(0x12);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].address, 0xF000);
    EXPECT_EQ(frames[0].data.size(), 240u);
    EXPECT_EQ(frames[1].address, 0xF0F0);
    EXPECT_EQ(frames[1].data.size(), 16u);
    // Progress steps: the address line, then lines 1..16; the first block goes out
    // after line 15.
    ASSERT_EQ(writesAtProgress.size(), 17u);
    EXPECT_EQ(writesAtProgress[15], 0u);
    EXPECT_EQ(writesAtProgress[16], 1u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(bsl->memory[0xF000 + i], i);
}

TEST_F(BslSession, EveryLineEndGivesTheSameBytes) {
    // The CR LF image is the reference; LF or CR alone, and trailing blanks, must not
    // lose the last value of a line.
    auto image = [](const char* end, const char* trailing) {
        return std::string("@F000") + end + dataLine(0, 16, "") + trailing + end + "@F100" + end + "01 02 03" +
               trailing + end + "q" + end;
    };
    ASSERT_EQ(program(image("\r\n", ""), 1), 0);
    const std::vector<std::string> reference = writes(*bsl);
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_EQ(reference[1], "F100: 01 02 03 FF");
    for (const char* end : {"\n", "\r", "\r\n"}) {
        for (const char* trailing : {"", " "}) {
            SCOPED_TRACE(testing::Message() << "line end " << hex(std::vector<uint8_t>(end, end + std::strlen(end)))
                                            << " trailing '" << trailing << "'");
            bsl->frames.clear();
            EXPECT_EQ(program(image(end, trailing), 1), 0);
            EXPECT_EQ(writes(*bsl), reference);
        }
    }
}

TEST_F(BslSession, LongLinesAreReadInPiecesWithoutLosingValues) {
    // 50 values are 149 characters: pieces of 126 (42 values) and 23 + CR LF.
    const std::string image = "@F000\r\n" + dataLine(0x10, 50) + "q\r\n";
    EXPECT_EQ(program(image, 1), 0);
    EXPECT_EQ(progress.positions, (std::vector<int>{7, 133, 158}));
    const auto frames = bsl->framesOf(0x12);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].data.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(bsl->memory[0xF000 + i], 0x10 + i);
}

TEST_F(BslSession, ABlockNeverOutgrowsItsBufferAndEveryByteKeepsItsAddress) {
    // A block limit this high lets lines pile up past the buffer: the block goes out
    // as soon as it is full, and the line goes on at the following address.
    client.blockLimit = 400;
    for (const uint16_t start : {uint16_t{0xE000}, uint16_t{0xE001}}) {
        SCOPED_TRACE(start);
        bsl->frames.clear();
        bsl->memory.fill(0xFF);
        char address[16];
        std::snprintf(address, sizeof address, "@%04X\r\n", start);
        std::string image = address;
        for (int i = 0; i < 7; ++i) image += dataLine(i * 40, 40);  // 280 values
        EXPECT_EQ(program(image, 3), 0);
        for (const fake::Frame& f : bsl->frames) EXPECT_LE(f.bytes[2], 254);
        const auto frames = bsl->framesOf(0x12);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].address, start & 0xFFFE);
        for (int i = 0; i < 280; ++i) ASSERT_EQ(bsl->memory[start + i], i & 0xFF) << i;
    }
}

TEST_F(BslSession, ImagesThatAreNotValidAreRefusedBeforeAnyFrame) {
    const std::string good = "@F000\r\nAA BB\r\n@F100\r\n";
    const std::string cases[] = {
        good + "AG\r\n",              // not hexadecimal
        good + "A B\r\n",             // two digits split by a blank
        good + "AABB\r\n",            // values not separated
        good + "Q\r\n",               // upper-case Q is a data line, not the end
        good + "@F0G0\r\n",           // address not hexadecimal
        good + "@\r\n",               // no address
        good + "@10000\r\nAA\r\n",    // above the loader's address space
        "@FFFF\r\nAA BB\r\nq\r\n",    // data run past 0xFFFF
    };
    for (const std::string& image : cases) {
        SCOPED_TRACE(image);
        EXPECT_EQ(program(image, 1), 96);
        EXPECT_TRUE(line->written().empty()) << "not even a sync was sent";
        EXPECT_TRUE(progress.positions.empty());
    }
    EXPECT_EQ(client.programTIText(nullptr, 1), 96);
    EXPECT_EQ(client.programTIText((::testing::TempDir() + "no-such-image.txt").c_str(), 1), 96);
#ifndef _WIN32
    // A FIFO in place of the image is refused at once instead of waiting for a writer.
    const std::string fifo = ::testing::TempDir() + "image-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(client.programTIText(fifo.c_str(), 1), 96);
    ::unlink(fifo.c_str());
#endif
    EXPECT_TRUE(line->written().empty());
}

TEST_F(BslSession, VerificationStopsAtTheFirstDifference) {
    bsl->memory[0xF000] = 0x11;
    bsl->memory[0xF001] = 0x22;
    bsl->memory[0xF002] = 0x00;  // the image has 0x33
    bsl->memory[0xF003] = 0x44;
    EXPECT_EQ(program("@F000\r\n11 22 33 44\r\n@F100\r\n55 66\r\nq\r\n", 2), 98);
    ASSERT_EQ(bsl->frames.size(), 1u) << "no further block is read";
    EXPECT_EQ(bsl->frames[0].command, 0x14);
}

TEST_F(BslSession, ChecksCompareEachByteAtItsOwnAddress) {
    // A block at an odd address is read from the byte below it; that byte is not part
    // of the block and must not decide the check.
    struct Case {
        const char* name;
        unsigned action;
        std::vector<std::pair<uint16_t, uint8_t>> memory;
        int result;
    };
    const Case cases[] = {
        {"verify, byte below differs", 2, {{0xF000, 0x00}, {0xF001, 0xAA}, {0xF002, 0xBB}, {0xF003, 0xCC}}, 0},
        {"verify, last byte differs", 2, {{0xF000, 0xAA}, {0xF001, 0xAA}, {0xF002, 0xBB}, {0xF003, 0x00}}, 98},
        {"erase check, byte below written", 4, {{0xF000, 0x00}}, 0},
        {"erase check, block byte written", 4, {{0xF002, 0x00}}, 97},
        {"program and verify", 3, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bsl->memory.fill(0xFF);
        for (auto [address, value] : c.memory) bsl->memory[address] = value;
        EXPECT_EQ(program("@F001\r\nAA BB CC\r\nq\r\n", c.action), c.result);
    }
}

TEST_F(BslSession, AReplyThatDoesNotCoverTheBlockIsNoConfirmation) {
    bsl->scriptedReplies = {{0x90}};  // an ACK instead of the data
    EXPECT_EQ(program("@F000\r\nAA BB\r\nq\r\n", 2), 1);
}

TEST_F(BslSession, ALoadedPatchIsStartedBeforeEveryWriteAndReadBack) {
    client.patchLoaded = 1;
    EXPECT_EQ(program("@F000\r\nAA BB\r\nq\r\n", 3), 0);
    std::vector<std::string> sequence;
    for (const fake::Frame& f : bsl->frames) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%02X@%04X", f.command, f.address);
        sequence.push_back(entry);
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{"1A@0220", "12@F000", "1A@0220", "14@F000"}));
}

TEST_F(BslSession, TheFirstFailingBlockEndsTheImage) {
    bsl->scriptedReplies = {{0xA0}};  // the first write is refused
    EXPECT_EQ(program("@F000\r\nAA\r\n@F100\r\nBB\r\n@F200\r\nCC\r\nq\r\n", 1), 7);
    EXPECT_EQ(bsl->frames.size(), 1u);
    // The failure of a block ended by an address line is seen with the next data line.
    EXPECT_EQ(progress.positions, (std::vector<int>{7, 11, 18, 22}));
}

TEST_F(BslSession, DefaultPasswordIsThirtyTwoBytesOfFFAtTheVectors) {
    EXPECT_EQ(client.txPasswd(nullptr), 0);
    ASSERT_EQ(bsl->frames.size(), 1u);
    const fake::Frame& f = bsl->frames[0];
    EXPECT_EQ(f.command, 0x10);
    EXPECT_EQ(f.address, 0xFFE0);
    EXPECT_EQ(f.length, 32);
    EXPECT_EQ(f.data, std::vector<uint8_t>(32, 0xFF));
    EXPECT_TRUE(f.checksumOk);
    bsl->passwordAccepted = false;
    EXPECT_EQ(client.txPasswd(nullptr), 7);
}

TEST_F(BslSession, PasswordImageSendsEachBlockAsPassword) {
    const std::string path = imageFile("@FFE0\r\n" + dataLine(0, 16) + dataLine(16, 16) + "q\r\n");
    EXPECT_EQ(client.txPasswd(path.c_str()), 0);
    ASSERT_EQ(bsl->frames.size(), 1u);
    EXPECT_EQ(bsl->frames[0].command, 0x10);
    EXPECT_EQ(bsl->frames[0].address, 0xFFE0);
    EXPECT_EQ(bsl->frames[0].data.size(), 32u);
}

TEST_F(BslSession, SignOffRestartsTheApplicationClosesAndTurnsErrorsIntoOne) {
    fake::LoggingClock clock(*line);
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(client.signOff(7, 0), 1);
    const auto log = fake::logOf(*line, {"lines", "close"});
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "close");
    EXPECT_EQ(log.size(), 5u) << "the four line steps of a restart into the application";
    EXPECT_FALSE(line->isOpen());

    ASSERT_EQ(client.comInit("fake:session", 300, 4), 0);
    client.doReset = 0;
    line->clearLog();
    EXPECT_EQ(client.signOff(0, 1), 0);
    EXPECT_EQ(fake::logOf(*line, {"lines", "close"}), std::vector<std::string>{"close"});
}

}  // namespace
