// CMySerial1 transport: the bytes on the wire for the loader commands, the reply
// handling and its result codes, the entry sequence, opening and closing the port;
// and the loader over a slow link, whose answers come late.
#include "tests/support/fake_bsl.h"
#include "serial/bsl_client.h"
#include "sim/sim_backend.h"
#include "test_support.h"
#include "tests/support/slow_link.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace {

using fake::hex;

class BslTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(client.comInit("fake:transport", 300, 4), 0);
        line->clearLog();
    }

    std::shared_ptr<fake::FakeLine> line = fake::FakeLine::attach("transport");
    std::unique_ptr<fake::FakeBsl> bsl = std::make_unique<fake::FakeBsl>(line);
    CMySerial1 client;
};

TEST_F(BslTransport, MassEraseIsSentAsTenBytesAfterTheSync) {
    EXPECT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 0);
    EXPECT_EQ(hex(line->written()), "80 80 18 04 04 00 FF 06 A5 7D B9");
}

TEST_F(BslTransport, VersionReadSendsItsFrameAndTheReplyDataLandInTheBuffer) {
    bsl->memory[0x0FFA] = 0x01;
    bsl->memory[0x0FFB] = 0x10;
    EXPECT_EQ(client.bslTxRx(0x14, 0x0FFA, 2, nullptr, client.replyData), 0);
    EXPECT_EQ(hex(line->written()), "80 80 14 04 04 FA 0F 02 00 83 E0");
    EXPECT_EQ(client.replyData[0], 0x01);
    EXPECT_EQ(client.replyData[1], 0x10);
}

TEST_F(BslTransport, WritesAndReadsAreAlignedToWords) {
    struct Case {
        uint8_t command;
        uint16_t address;
        uint16_t length;
        const char* frameData;  // address, length, data as sent
    };
    const Case cases[] = {
        {0x12, 0xF001, 3, "00 F0 04 00 FF B0 B1 B2"},
        {0x12, 0xF000, 3, "00 F0 04 00 B0 B1 B2 FF"},
        {0x12, 0xF001, 2, "00 F0 04 00 FF B0 B1 FF"},
        {0x14, 0x0FFB, 2, "FA 0F 04 00"},
        {0x14, 0x0FFA, 3, "FA 0F 04 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameData);
        bsl->frames.clear();
        std::array<uint8_t, 3> data{0xB0, 0xB1, 0xB2};
        const auto before = data;
        EXPECT_EQ(client.bslTxRx(c.command, c.address, c.length, data.data(), nullptr), 0);
        ASSERT_EQ(bsl->frames.size(), 1u);
        const fake::Frame& f = bsl->frames[0];
        EXPECT_TRUE(f.checksumOk);
        EXPECT_EQ(f.bytes[2], f.bytes[3]);
        const std::vector<uint8_t> sent(f.bytes.begin() + 4, f.bytes.end() - 2);
        EXPECT_EQ(hex(sent), c.frameData);
        EXPECT_EQ(data, before) << "the caller's data stay as they were";
    }
}

TEST_F(BslTransport, ReplyDecidesTheResult) {
    std::vector<uint8_t> goodFrame = fake::FakeBsl::dataFrame({0x12, 0x34});
    std::vector<uint8_t> badChecksum = goodFrame;
    badChecksum.back() ^= 0x01;
    std::vector<uint8_t> tooLong{0x80, 0x00, 252, 252};
    tooLong.insert(tooLong.end(), 254, 0x55);
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        int result;
        std::vector<uint8_t> copied;  // reply buffer start afterwards (0xEE untouched)
    };
    const Case cases[] = {
        {"ack", {0x90}, 0, {0xEE}},
        {"ack, low bits ignored", {0x9F}, 0, {0xEE}},
        {"nak", {0xA0}, 7, {0xEE}},
        {"0x70", {0x70}, 9, {0xEE}},
        {"0x7F is 0x70", {0x7F}, 9, {0xEE}},
        {"other byte", {0x50}, 1, {0xEE}},
        {"silence", {}, 6, {0xEE}},
        {"data frame", goodFrame, 0, {0x12, 0x34, 0xEE}},
        {"wrong checksum, data still copied", badChecksum, 1, {0x12, 0x34, 0xEE}},
        {"length above 250 refused, nothing copied", tooLong, 1, {0xEE, 0xEE}},
        {"unequal length bytes", {0x80, 0x00, 0x02, 0x03, 1, 2, 3, 4}, 1, {}},
        {"unequal, one above 250", {0x80, 0x00, 0xFC, 0x05, 1, 2, 3, 4}, 1, {0xEE}},
        {"nonzero second byte", {0x80, 0x01, 0x02, 0x02, 1, 2, 3, 4}, 1, {}},
        {"frame cut short", {0x80, 0x00, 0x04, 0x04, 1, 2}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bsl->scriptedReplies = {c.reply};
        std::array<uint8_t, 250> reply;
        reply.fill(0xEE);
        // A mass erase: a command that asks for no bytes, so only the reply decides.
        const int result = client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, reply.data());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(client.lastError, c.result);
        EXPECT_EQ(hex(std::vector<uint8_t>(reply.begin(), reply.begin() + c.copied.size())), hex(c.copied));
        EXPECT_LE(client.rxFrame[2], 250) << "the kept length never exceeds the buffer";
    }
}

TEST_F(BslTransport, AMemoryReadSucceedsOnlyWithTheBytesItAskedFor) {
    struct Case {
        const char* name;
        uint16_t address;
        uint16_t length;
        std::vector<uint8_t> reply;
        int result;
    };
    const Case cases[] = {
        {"the two bytes", 0x0FFA, 2, fake::FakeBsl::dataFrame({0x01, 0x10}), 0},
        {"more than asked", 0x0FFA, 2, fake::FakeBsl::dataFrame({1, 2, 3, 4}), 0},
        {"a bare acknowledge", 0x0FFA, 2, {0x90}, 1},
        {"one byte short", 0x0FFA, 2, fake::FakeBsl::dataFrame({0x01}), 1},
        {"an empty data frame", 0x0FFA, 2, fake::FakeBsl::dataFrame({}), 1},
        // An odd address asks for the word below as well: four bytes.
        {"odd address, two bytes", 0x0FFB, 2, fake::FakeBsl::dataFrame({1, 2}), 1},
        {"odd address, four bytes", 0x0FFB, 2, fake::FakeBsl::dataFrame({1, 2, 3, 4}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bsl->scriptedReplies = {c.reply};
        EXPECT_EQ(client.bslTxRx(0x14, c.address, c.length, nullptr, client.replyData), c.result);
        EXPECT_EQ(client.lastError, c.result);
    }
}

TEST_F(BslTransport, SyncIsTriedThreeTimesAndNothingElseIsSent) {
    // Each sync is awaited as long as a reply (1200 ms with comInit(…, 300, 4)), since
    // a late answer must not meet the next sync.  After a wrong answer the line is
    // read until quiet before the next sync.
    const std::string wait = "waitInput 1 1200";
    struct Case {
        std::optional<uint8_t> answer;
        std::vector<std::string> waits;
    };
    const Case cases[] = {
        {std::nullopt, {wait, wait, wait}},
        {0x91, {wait, wait, wait, wait, wait}},
    };
    for (const Case& c : cases) {
        line->clearLog();
        const auto before = line->written().size();
        bsl->syncAnswer = c.answer;
        EXPECT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 99);
        const auto written = line->written();
        EXPECT_EQ(hex(std::vector<uint8_t>(written.begin() + before, written.end())), "80 80 80");
        EXPECT_EQ(fake::logOf(*line, {"waitInput"}), c.waits);
    }
}

TEST_F(BslTransport, WaitsUseTheSyncReplyAndFrameTimeouts) {
    // comInit(…, 300, 4): the sync answer and the first reply byte are awaited
    // 1200 ms, the rest of the frame 300 ms and its time on the wire.
    EXPECT_EQ(client.bslTxRx(0x14, 0x0FFA, 2, nullptr, client.replyData), 0);
    EXPECT_EQ(fake::logOf(*line, {"waitInput"}),
              (std::vector<std::string>{"waitInput 1 1200", "waitInput 1 1200", "waitInput 3 304",
                                        "waitInput 4 305"}));
}

TEST_F(BslTransport, SendingStopsWhenTheLoaderAnswersMidFrame) {
    int writes = 0;
    line->onWrite = [&](fake::FakeLine& l, uint8_t) {
        if (++writes == 4) l.feed({0xA0});  // the sync byte, then three frame bytes
    };
    EXPECT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 7);
    EXPECT_EQ(hex(line->written()), "80 80 18 04");
}

TEST_F(BslTransport, RequestsWhoseDataDoNotFitAFrameAreRefusedUnsent) {
    std::array<uint8_t, 251> data{};
    EXPECT_EQ(client.bslTxRx(0x12, 0xF001, 250, data.data(), nullptr), 1);
    EXPECT_EQ(client.bslTxRx(0x10, 0xF000, 251, data.data(), nullptr), 1);
    EXPECT_TRUE(line->written().empty());
    EXPECT_EQ(client.bslTxRx(0x12, 0xF001, 248, data.data(), nullptr), 0);  // the largest odd block
    EXPECT_EQ(bsl->frames.back().bytes[2], 254);
}

TEST_F(BslTransport, ResetSequencesDriveDtrAndRts) {
    fake::LoggingClock clock(*line);
    platform::ScopedClock scoped(clock);
    const std::vector<std::string> toLoader{
        "lines 9600 8E1 dtr=1 rts=1", "lines 9600 8E1 dtr=1 rts=1", "sleep 250",
        "lines 9600 8E1 dtr=0 rts=1", "lines 9600 8E1 dtr=0 rts=1", "lines 9600 8E1 dtr=0 rts=0",
        "lines 9600 8E1 dtr=0 rts=1", "lines 9600 8E1 dtr=0 rts=0", "lines 9600 8E1 dtr=1 rts=0",
        "lines 9600 8E1 dtr=1 rts=1", "sleep 250", "purge 0x4", "purge 0x8"};
    const std::vector<std::string> toApplication{
        "lines 9600 8E1 dtr=1 rts=1", "lines 9600 8E1 dtr=1 rts=1", "sleep 250",
        "lines 9600 8E1 dtr=0 rts=1", "lines 9600 8E1 dtr=1 rts=1", "sleep 250",
        "purge 0x4", "purge 0x8"};
    client.bslReset(1);
    EXPECT_EQ(line->log(), toLoader);
    line->clearLog();
    client.bslReset(0);
    EXPECT_EQ(line->log(), toApplication);
}

TEST_F(BslTransport, ComInitPreparesTheLoaderLineAndComDoneRestoresAndCloses) {
    CMySerial1 other;
    auto otherLine = fake::FakeLine::attach("transport-open");
    ASSERT_EQ(other.comInit("fake:transport-open", 250, 3), 0);
    EXPECT_EQ(otherLine->log(),
              (std::vector<std::string>{"open transport-open", "queues 512 512", "timeouts 0 0 0 0 0",
                                        "mask 0x87", "lines 9600 8E1 dtr=1 rts=1", "purge 0x5",
                                        "purge 0xA"}));
    EXPECT_NE(other.comHandle, nullptr);
    EXPECT_EQ(other.timeoutMs, 250u);
    EXPECT_EQ(other.replyWaitFactor, 3);
    EXPECT_EQ(other.comState.errorChar, 0xFF);
    otherLine->clearLog();
    EXPECT_EQ(other.comDone(), 0);
    EXPECT_EQ(otherLine->log(), (std::vector<std::string>{"drain 250", "purge 0x5", "purge 0xA",
                                                          "timeouts 100 0 0 0 0", "close"}));
    EXPECT_NE(other.comHandle, nullptr) << "comHandle keeps its value";
    EXPECT_EQ(other.comDone(), 10) << "nothing left to close";
}

TEST(BslComInit, FailuresGiveTheirCodesAndLeaveThePortClosed) {
    struct Case {
        const char* name;
        bool fake::FakeLine::*knob;
        int result;
    };
    const Case cases[] = {
        {"open", &fake::FakeLine::failOpen, 2},
        {"queue sizes", &fake::FakeLine::failQueueSizes, 2},
        {"reading the time-outs", &fake::FakeLine::failGetTimeouts, 2},
        {"setting the time-outs", &fake::FakeLine::failSetTimeouts, 2},
        {"reading the line settings", &fake::FakeLine::failGetLines, 2},
        {"setting the line settings", &fake::FakeLine::failSetLines, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = fake::FakeLine::attach("init-fail");
        (*line).*c.knob = true;
        CMySerial1 client;
        EXPECT_EQ(client.comInit("fake:init-fail", 300, 4), c.result);
        EXPECT_EQ(client.lastError, c.result);
        EXPECT_EQ(client.comHandle, nullptr);
        EXPECT_FALSE(line->isOpen());
    }
    CMySerial1 client;
    EXPECT_EQ(client.comInit("fake:no-such-line", 300, 4), 2);
}

TEST(BslComDone, ACloseFailureGivesTen) {
    auto line = fake::FakeLine::attach("done-fail");
    line->failClose = true;
    CMySerial1 client;
    ASSERT_EQ(client.comInit("fake:done-fail", 300, 4), 0);
    EXPECT_EQ(client.comDone(), 10);
    EXPECT_EQ(client.lastError, 10);
    CMySerial1 never;
    EXPECT_EQ(never.comDone(), 10);
}

TEST(BslFrameChecksum, IsTheInvertedXorOfLittleEndianWords) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t sum;
    };
    const Case cases[] = {
        {{0x80, 0x18, 0x04, 0x04, 0x00, 0xFF, 0x06, 0xA5}, 0xB97D},
        {{0x80, 0x14, 0x04, 0x04, 0xFA, 0x0F, 0x02, 0x00}, 0xE083},
        {{}, 0xFFFF},
        {{0x12, 0x34, 0x56}, static_cast<uint16_t>(~0x3412)},  // a last odd byte does not count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMySerial1::frameChecksum(c.bytes.data(), c.bytes.size()), c.sum) << hex(c.bytes);
    }
}

TEST(BslDefaults, AreThoseTheWorkerBuildsOn) {
    CMySerial1 client;
    EXPECT_EQ(client.blockLimit, 240);
    EXPECT_EQ(client.timeoutMs, 300u);
    EXPECT_EQ(client.replyWaitFactor, 10);
    EXPECT_EQ(client.doMassErase + client.doEraseCheck + client.doProgram + client.doVerify +
                  client.doReset + client.doWait + client.skipPasses,
              7);
    EXPECT_EQ(client.patchRequired + client.patchLoaded, 0);
    EXPECT_EQ(client.patchFile, nullptr);
    EXPECT_EQ(client.comHandle, nullptr);
    EXPECT_EQ(client.progressOwner, nullptr);
}

// The simulated interface behind a slow link: every byte the loader sends reaches
// the client `delay` late.  The fixed pauses of the entry sequence are shortened.
class SlowLoaderLink : public ::testing::Test {
protected:
    void Open(std::chrono::milliseconds delay, uint32_t timeout = 300, int32_t factor = 4) {
        link->setDelay(delay);
        ASSERT_EQ(client.comInit(link->portName().c_str(), timeout, factor), 0);
        client.bslReset(1);
    }
    void TearDown() override {
        if (client.comHandle) client.comDone();
    }
    // The loader kept in step: each request had one sync, and no frame was garbled.
    void ExpectInStep(unsigned requests) {
        const sim::Stats stats = device->stats();
        EXPECT_EQ(stats.syncsAnswered, requests);
        EXPECT_EQ(stats.framesAccepted, requests);
        EXPECT_EQ(stats.framesRejected, 0u);
    }

    platform::ScaledClock clock_{0.02};
    platform::ScopedClock useClock_{clock_};
    sim::ScopedSim device{"slowloader", std::make_shared<sim::QuillonSim>(sim::Config{})};
    std::shared_ptr<test_support::SlowLink> link =
        test_support::SlowLink::attach("slowloader", device.portName(), std::chrono::milliseconds(0));
    CMySerial1 client;
};

TEST_F(SlowLoaderLink, EveryRequestIsAnsweredInStepWhateverTheDelay) {
    for (const int delayMs : {90, 150, 500}) {
        SCOPED_TRACE(delayMs);
        device->reconnect();
        const unsigned before = device->stats().syncsAnswered;
        Open(std::chrono::milliseconds(delayMs));
        const std::array<uint8_t, 16> block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        std::array<uint8_t, 16> data = block;
        EXPECT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 0);
        EXPECT_EQ(client.txPasswd(nullptr), 0);
        EXPECT_EQ(client.bslTxRx(0x12, 0x4000, 16, data.data(), client.replyData), 0);
        EXPECT_EQ(client.bslTxRx(0x14, 0x4000, 16, nullptr, client.replyData), 0);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), client.replyData));
        EXPECT_EQ(device->stats().syncsAnswered - before, 4u);
        EXPECT_EQ(client.comDone(), 0);
    }
    EXPECT_EQ(device->stats().framesRejected, 0u);
}

TEST_F(SlowLoaderLink, OneLateAnswerAfterTheEraseIsWaitedFor) {
    Open(std::chrono::milliseconds(20));
    ASSERT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 0);
    // The answer to the password's sync comes 700 ms later than the others.
    link->delayAnswer(std::chrono::milliseconds(700));
    EXPECT_EQ(client.txPasswd(nullptr), 0);
    EXPECT_EQ(client.bslTxRx(0x14, 0x0FFA, 2, nullptr, client.replyData), 0);
    EXPECT_EQ(client.replyData[0], 0x01);
    EXPECT_EQ(client.replyData[1], 0x50);
    ExpectInStep(3);
}

TEST_F(SlowLoaderLink, ASyncAnswerLandingAsItsWaitEndsIsStillItsAnswer) {
    // A sync wait of 100 ms; the answer lands just after it gave up.  The loader now
    // waits for a frame: another sync would be taken for its header.
    Open(std::chrono::milliseconds(0), 100, 1);
    ASSERT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 0);
    ASSERT_EQ(client.txPasswd(nullptr), 0);
    link->delayAnswer(std::chrono::seconds(5));
    link->landAsTheWaitEnds();
    EXPECT_EQ(client.bslTxRx(0x14, 0x0FFA, 2, nullptr, client.replyData), 0);
    EXPECT_EQ(client.replyData[0], 0x01);
    EXPECT_EQ(client.replyData[1], 0x50);
    ExpectInStep(3);
}

TEST_F(SlowLoaderLink, AnAnswerTooLateForItsRequestIsNeverTakenForTheNext) {
    // The answer to the first request comes after its reply wait (200 ms here); the
    // request after it gets its own answer.
    struct Case {
        const char* name;
        uint8_t command;
        uint16_t address;
        uint16_t length;
        bool nak;
    };
    const Case cases[] = {
        {"acknowledge", 0x18, 0xFF00, 0xA506, false},
        {"negative acknowledge", 0x18, 0xFF00, 0xA506, true},
        {"data frame", 0x14, 0x0FFA, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->reconnect();
        Open(std::chrono::milliseconds(0), 100, 2);
        ASSERT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 0);
        ASSERT_EQ(client.txPasswd(nullptr), 0);
        sim::Faults faults;
        if (c.nak) faults.nakCommand = sim::CommandTrigger{c.command, 0};
        device->setFaults(faults);
        // The sync byte and the ten bytes of the frame, then the late answer.
        link->delayAnswer(std::chrono::milliseconds(350), 11);
        EXPECT_EQ(client.bslTxRx(c.command, c.address, c.length, nullptr, client.replyData), 6);
        device->setFaults({});
        EXPECT_EQ(client.bslTxRx(0x14, 0x0FFA, 2, nullptr, client.replyData), 0);
        EXPECT_EQ(client.replyData[0], 0x01);
        EXPECT_EQ(client.replyData[1], 0x50);
        EXPECT_EQ(client.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, client.replyData), 0);
        EXPECT_EQ(client.comDone(), 0);
    }
    EXPECT_EQ(device->stats().framesRejected, 0u);
}

}  // namespace
