// The simulated bootstrap loader: entry by the DTR/RTS sequence only, 9600 8E1 only,
// synchronisation, frame checks, the password lock, mass erase, flash that only
// clears bits, read-back, the version word, the patch the old loaders need, load
// PC, the way back into the firmware, and every loader fault.
#include "sim_test_support.h"

#include "sim/loader_patch.h"
#include "sim/titxt_image.h"

using namespace simtest;
using sim::Mode;

namespace {

// ---- entry ---------------------------------------------------------------------

struct Step {
    bool dtr, rts;
};
struct EntryCase {
    const char* name;
    std::vector<Step> steps;
    Mode expected;
};

class SimLoaderEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SimLoaderEntry, OnlyTheLoaderSequenceStartsIt) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(loaderLine()));
    for (const Step& s : GetParam().steps) setLines(*p.dev, s.dtr, s.rts);
    EXPECT_EQ(p.device().mode(), GetParam().expected);
    EXPECT_EQ(syncLoader(*p.dev), GetParam().expected == Mode::Loader ? kAck : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SimLoaderEntry,
    ::testing::Values(
        EntryCase{"ClientLoaderSequence",
                  {{1, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}, Mode::Loader},
        EntryCase{"ApplicationSequence", {{1, 1}, {0, 1}, {1, 1}}, Mode::Firmware},
        EntryCase{"OneTestPulseIsNotEnough", {{0, 1}, {0, 0}, {1, 0}}, Mode::Firmware},
        EntryCase{"TestLowAtRstRise", {{0, 1}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 1}}, Mode::Firmware},
        EntryCase{"PulsesBeforeResetDoNotCount", {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 0}, {1, 0}},
                  Mode::Firmware},
        EntryCase{"HeldInReset", {{1, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}, Mode::Reset}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimLoaderLine, AnswersOnlyAt9600Even) {
    for (const auto& line : {format(9600, platform::Parity::None), format(115200, platform::Parity::None),
                             format(19200, platform::Parity::Even), format(4800, platform::Parity::Even)}) {
        SimPort p;
        enterLoader(*p.dev);
        ASSERT_TRUE(p.dev->setLineSettings(line));
        // A lone 0x80 at 9600 8N1 happens to look like a good 8E1 character (its
        // stop bit passes for the parity bit), so only the frame is judged.
        writeAll(*p.dev, {0x80});
        readFor(*p.dev);
        writeAll(*p.dev, frame(0x18, 0xFF00, 0xA506));
        const Bytes got = readFor(*p.dev);
        EXPECT_EQ(p.device().massEraseCount(), 0u) << line.baudRate;
        EXPECT_EQ(std::count(got.begin(), got.end(), 0x90), 0) << line.baudRate;
    }
}

TEST(SimLoaderLine, FirmwareCommandsAreNotAnsweredInTheLoader) {
    SimPort p;
    enterLoader(*p.dev);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}").find("Quillon"), std::string::npos);
}

// ---- frames --------------------------------------------------------------------

class SimLoader : public ::testing::Test {
protected:
    void SetUp() override { enterLoader(*p.dev); }
    sim::Config config() { return {}; }
    SimPort p;
};

TEST_F(SimLoader, RejectsMalformedFramesWithNak) {
    Bytes badChecksum = frame(0x18, 0xFF00, 0xA506);
    badChecksum.back() ^= 1;
    Bytes unequalLengths = frame(0x18, 0xFF00, 0xA506);
    unequalLengths[3] = 6;
    Bytes oddLength{0x80, 0x18, 5, 5, 0, 0xFF, 6, 0xA5, 0, 0, 0};
    for (const Bytes& f : {badChecksum, unequalLengths, oddLength}) {
        EXPECT_EQ(sendFrame(*p.dev, f).first, kNak);
    }
    EXPECT_EQ(p.device().massEraseCount(), 0u);
    EXPECT_EQ(p.device().stats().framesRejected, 3u);
}

TEST_F(SimLoader, RefusesUnequalLengthsBeforeTheRestOfTheFrame) {
    Bytes f = frame(0x18, 0xFF00, 0xA506);
    f[3] = 6;
    ASSERT_EQ(syncLoader(*p.dev), kAck);
    writeAll(*p.dev, Bytes(f.begin(), f.begin() + 4));
    EXPECT_EQ(readByte(*p.dev, 0ms), kNak);
}

TEST_F(SimLoader, FrameWithoutSynchronisationIsIgnored) {
    writeAll(*p.dev, frame(0x18, 0xFF00, 0xA506));
    // The header byte is taken as a synchronisation; the rest is not a frame.
    const Bytes got = readFor(*p.dev);
    EXPECT_EQ(got, Bytes{0x90});
    EXPECT_EQ(p.device().massEraseCount(), 0u);
}

// Whether a frame is under way is what a host without modem lines tells apart: a
// byte between frames may be for the firmware, one inside a frame never is.
TEST_F(SimLoader, BetweenFramesOnlyOutsideAFrame) {
    EXPECT_TRUE(p.device().loaderBetweenFrames());
    ASSERT_EQ(syncLoader(*p.dev), kAck);
    EXPECT_TRUE(p.device().loaderBetweenFrames());  // waits for the header
    const Bytes f = frame(0x18, 0xFF00, 0xA506);
    writeAll(*p.dev, Bytes(f.begin(), f.begin() + 3));
    EXPECT_FALSE(p.device().loaderBetweenFrames());
    writeAll(*p.dev, Bytes(f.begin() + 3, f.end()));
    EXPECT_EQ(readByte(*p.dev), kAck);
    EXPECT_TRUE(p.device().loaderBetweenFrames());

    startApplicationSequence(*p.dev);
    EXPECT_FALSE(p.device().loaderBetweenFrames());  // the firmware runs
}

// ---- password, erase, program, read --------------------------------------------

TEST_F(SimLoader, LockedUntilThePasswordMatchesTheVectorArea) {
    EXPECT_TRUE(p.device().loaderLocked());
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0FFA, 2).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0x0300, 2, {1, 2}).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0C22, 0).first, kNak);
    // The erased password does not open a device that holds firmware.
    EXPECT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, erasedPassword()).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, p.device().readMemory(0xFFE0, 32)).first, kAck);
    EXPECT_FALSE(p.device().loaderLocked());
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0FFA, 2).first, 0x80);
}

TEST_F(SimLoader, MassEraseWorksLockedAndLosesTheSerialNumber) {
    ASSERT_EQ(p.device().storedSerial(), "QVF0012345");
    EXPECT_EQ(bsl(*p.dev, 0x18, 0xFF00, 0xA506).first, kAck);
    EXPECT_EQ(p.device().massEraseCount(), 1u);
    EXPECT_EQ(p.device().readMemory(0x1000, 256), Bytes(256, 0xFF));
    EXPECT_EQ(p.device().readMemory(0xF000, 16), Bytes(16, 0xFF));
    EXPECT_FALSE(p.device().storedSerial());
    EXPECT_FALSE(p.device().hasFirmware());
    EXPECT_TRUE(p.device().loaderLocked());
    EXPECT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, erasedPassword()).first, kAck);
}

TEST_F(SimLoader, MainOnlyEraseKeepsInformationFlash) {
    EXPECT_EQ(bsl(*p.dev, 0x18, 0xFF00, 0xA504).first, kAck);
    EXPECT_EQ(p.device().storedSerial(), "QVF0012345");
    EXPECT_FALSE(p.device().hasFirmware());
    EXPECT_EQ(bsl(*p.dev, 0x18, 0xFF00, 0x1234).first, kNak);
}

TEST_F(SimLoader, FlashOnlyClearsBitsWhileRamTakesTheValue) {
    enterErasedLoader(*p.dev);
    for (uint16_t a : {uint16_t{0x0300}, uint16_t{0x1000}, uint16_t{0xE000}}) {
        EXPECT_EQ(bsl(*p.dev, 0x12, a, 2, {0xF0, 0x3C}).first, kAck);
        EXPECT_EQ(bsl(*p.dev, 0x12, a, 2, {0x0F, 0xFF}).first, kAck);
    }
    EXPECT_EQ(p.device().readMemory(0x0300, 2), (Bytes{0x0F, 0xFF}));
    EXPECT_EQ(p.device().readMemory(0x1000, 2), (Bytes{0x00, 0x3C}));
    EXPECT_EQ(p.device().readMemory(0xE000, 2), (Bytes{0x00, 0x3C}));
    // An erase sets the bits again.
    EXPECT_EQ(bsl(*p.dev, 0x16, 0xE000, 0xA502).first, kAck);
    EXPECT_EQ(p.device().readMemory(0xE000, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(p.device().readMemory(0x1000, 2), (Bytes{0x00, 0x3C}));
}

TEST_F(SimLoader, WritesIntoRomArePretendedButChangeNothing) {
    enterErasedLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0x0FFA, 2, {0, 0}).first, kAck);
    EXPECT_EQ(p.device().readMemory(0x0FFA, 2), (Bytes{0x01, 0x50}));
}

TEST_F(SimLoader, ReadAnswersWithAChecksummedDataFrame) {
    enterErasedLoader(*p.dev);
    ASSERT_EQ(bsl(*p.dev, 0x12, 0xE000, 4, {1, 2, 3, 4}).first, kAck);
    const LoaderReply r = bsl(*p.dev, 0x14, 0xE000, 6);
    EXPECT_EQ(r.first, 0x80);
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.data, (Bytes{1, 2, 3, 4, 0xFF, 0xFF}));
}

TEST_F(SimLoader, ReadsOutsideTheLimitsAreRefused) {
    enterErasedLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE000, 0).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE000, 252).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xFFFE, 4).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE000, 250).data.size(), 250u);
}

TEST_F(SimLoader, WriteWhoseLengthFieldDisagreesWithItsDataIsRefused) {
    enterErasedLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE000, 4, {1, 2}).first, kNak);
    EXPECT_EQ(p.device().readMemory(0xE000, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(SimLoader, VersionWordAtRomAddress0FFA) {
    enterErasedLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0FFA, 2).data, (Bytes{0x01, 0x50}));
}

// The version command (0x1E) and erase check (0x1C) came with loader 1.50; older
// loaders answer 0xA0 to both.
class SimLoaderVersion : public ::testing::TestWithParam<uint16_t> {
protected:
    SimLoaderVersion() : p(withVersion(GetParam())) {}
    static sim::Config withVersion(uint16_t v) {
        sim::Config c;
        c.loaderVersion = v;
        return c;
    }
    bool hasNewCommands() const { return GetParam() >= 0x0150; }
    SimPort p;
};

// The version reply and the top 16 bytes of the boot ROM tell the same chip and
// version: chip identity F1 49 at 0x0FF0, the version word at 0x0FFA.
TEST_P(SimLoaderVersion, VersionCommandAnswersTheBootRomIdentity) {
    enterLoader(*p.dev);
    const LoaderReply r = bsl(*p.dev, 0x1E, 0, 0);  // served while locked
    if (!hasNewCommands()) {
        EXPECT_EQ(r.first, kNak);
    } else {
        ASSERT_EQ(r.first, 0x80);
        EXPECT_TRUE(r.checksumOk);
        ASSERT_EQ(r.data.size(), 16u);
        EXPECT_EQ(r.data[0], 0xF1);
        EXPECT_EQ(r.data[1], 0x49);
        EXPECT_EQ(r.data[10], GetParam() >> 8);
        EXPECT_EQ(r.data[11], GetParam() & 0xFF);
        EXPECT_EQ(r.data, p.device().readMemory(0x0FF0, 16));
    }
    enterErasedLoader(*p.dev);
    const Bytes rom = bsl(*p.dev, 0x14, 0x0FF0, 16).data;
    ASSERT_EQ(rom.size(), 16u);
    EXPECT_EQ(rom[0], 0xF1);
    EXPECT_EQ(rom[1], 0x49);
    EXPECT_EQ(rom[10], GetParam() >> 8);
    EXPECT_EQ(rom[11], GetParam() & 0xFF);
    if (hasNewCommands()) {
        EXPECT_EQ(bsl(*p.dev, 0x1E, 0, 0).data, rom);
    }
}

// Erase check: 0x90 when every byte of the range reads 0xFF; else 0xA0, with the
// address after the first programmed byte left at 0x0200 (low byte first).
TEST_P(SimLoaderVersion, EraseCheckFindsTheFirstProgrammedByte) {
    enterLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x1C, 0xE000, 0x100).first, kNak);  // locked
    enterErasedLoader(*p.dev);
    const int erased = hasNewCommands() ? kAck : kNak;
    EXPECT_EQ(bsl(*p.dev, 0x1C, 0x1000, 0xEFFF).first, erased);
    ASSERT_EQ(bsl(*p.dev, 0x12, 0x0200, 2, {0, 0}).first, kAck);
    p.device().writeMemory(0xE010, {0x12});
    EXPECT_EQ(bsl(*p.dev, 0x1C, 0xE000, 0x100).first, kNak);
    if (hasNewCommands()) {
        EXPECT_EQ(p.device().readMemory(0x0200, 2), (Bytes{0x11, 0xE0}));
    }
    // Odd starts and lengths: the range ends just before, or starts just after.
    EXPECT_EQ(bsl(*p.dev, 0x1C, 0xDF01, 0x10F).first, erased);
    EXPECT_EQ(bsl(*p.dev, 0x1C, 0xE011, 0x0F).first, erased);
    EXPECT_EQ(bsl(*p.dev, 0x1C, 0xE00F, 2).first, kNak);
}

INSTANTIATE_TEST_SUITE_P(Versions, SimLoaderVersion, ::testing::Values(0x0110, 0x0140, 0x0150, 0x0161),
                         [](const auto& info) {
                             char b[8];
                             std::snprintf(b, sizeof b, "v%04X", static_cast<unsigned>(info.param));
                             return std::string(b);
                         });

// ---- erase segment: the mode word selects what is erased ------------------------

struct EraseCase {
    const char* name;
    uint16_t address;
    uint16_t mode;
    int answer;
    bool segmentE000, segmentE200, firmwareF000, info;  // erased afterwards
};

class SimLoaderEraseModes : public ::testing::TestWithParam<EraseCase> {};

TEST_P(SimLoaderEraseModes, EraseSegmentCarriesOutItsMode) {
    const EraseCase& c = GetParam();
    SimPort p;
    enterLoader(*p.dev);
    ASSERT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, p.device().readMemory(0xFFE0, 32)).first, kAck);
    ASSERT_EQ(bsl(*p.dev, 0x12, 0xE000, 2, {0x12, 0x34}).first, kAck);
    ASSERT_EQ(bsl(*p.dev, 0x12, 0xE200, 2, {0x56, 0x78}).first, kAck);
    const Bytes firmware = p.device().readMemory(0xF000, 2);
    ASSERT_NE(firmware, Bytes(2, 0xFF));

    EXPECT_EQ(bsl(*p.dev, 0x16, c.address, c.mode).first, c.answer);
    auto erased = [&](uint16_t a, const Bytes& before) {
        const Bytes now = p.device().readMemory(a, 2);
        EXPECT_TRUE(now == before || now == Bytes(2, 0xFF)) << std::hex << a;
        return now == Bytes(2, 0xFF);
    };
    EXPECT_EQ(erased(0xE000, {0x12, 0x34}), c.segmentE000);
    EXPECT_EQ(erased(0xE200, {0x56, 0x78}), c.segmentE200);
    EXPECT_EQ(erased(0xF000, firmware), c.firmwareF000);
    EXPECT_EQ(!p.device().storedSerial().has_value(), c.info);
    EXPECT_FALSE(p.device().loaderLocked());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SimLoaderEraseModes,
    ::testing::Values(EraseCase{"SegmentA502", 0xE000, 0xA502, kAck, true, false, false, false},
                      EraseCase{"InfoSegmentA502", 0x1000, 0xA502, kAck, false, false, false, true},
                      EraseCase{"MainMemoryA504", 0xE000, 0xA504, kAck, true, true, true, false},
                      EraseCase{"InfoMemoryA504", 0x1040, 0xA504, kAck, false, false, false, true},
                      EraseCase{"AllFlashA506", 0xE000, 0xA506, kAck, true, true, true, true},
                      EraseCase{"UnknownMode", 0xE000, 0xA500, kNak, false, false, false, false},
                      EraseCase{"OutsideFlash", 0x0300, 0xA504, kNak, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimLoader, EraseSegmentNeedsThePassword) {
    EXPECT_EQ(bsl(*p.dev, 0x16, 0xE000, 0xA504).first, kNak);
    EXPECT_TRUE(p.device().hasFirmware());
}

// ---- load PC -------------------------------------------------------------------

TEST_F(SimLoader, LoadPcToTheSimLoaderEntryLocksItAgain) {
    enterErasedLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0C22, 0).first, kAck);
    EXPECT_TRUE(p.device().loaderLocked());
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0FFA, 2).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, erasedPassword()).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0FFA, 2).first, 0x80);
}

TEST_F(SimLoader, LoadPcIntoProgrammedFlashStartsTheFirmwareThere) {
    enterErasedLoader(*p.dev);
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0xE000, 0).first, kNak);  // erased: nothing to run
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0220, 0).first, kNak);  // no patch in RAM
    ASSERT_EQ(bsl(*p.dev, 0x12, 0xE000, 2, {0x31, 0x40}).first, kAck);
    ASSERT_EQ(bsl(*p.dev, 0x12, 0xFFFE, 2, {0x00, 0xE0}).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0xE000, 0).first, kAck);
    EXPECT_EQ(p.device().mode(), Mode::Firmware);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "<Quillon Forte>\r\n");
}

// ---- back into the firmware ----------------------------------------------------

TEST_F(SimLoader, RestartAnswersOnlyWithAResetVectorAndTheSerialComesBackByWrite) {
    enterErasedLoader(*p.dev);
    startApplicationSequence(*p.dev);
    EXPECT_EQ(p.device().mode(), Mode::Halted);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "");

    ASSERT_TRUE(p.dev->setLineSettings(loaderLine()));
    startLoaderSequence(*p.dev);
    ASSERT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, erasedPassword()).first, kAck);
    for (const auto& b : sim::demoImage(sim::DemoModel::Forte))
        for (std::size_t i = 0; i < b.bytes.size(); i += 240) {
            const auto n = std::min<std::size_t>(240, b.bytes.size() - i);
            const Bytes part(b.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                             b.bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
            ASSERT_EQ(bsl(*p.dev, 0x12, static_cast<uint16_t>(b.address + i), static_cast<uint16_t>(n), part).first,
                      kAck);
        }
    startApplicationSequence(*p.dev);
    EXPECT_EQ(p.device().mode(), Mode::Firmware);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "<Quillon Forte>\r\n");
    EXPECT_EQ(command(*p.dev, "S{10,r}"), "<>\r\n");
    EXPECT_EQ(command(*p.dev, "S{10,w,QVF0012345}"), "<OK>\r\n");
    EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVF0012345>\r\n");
}

// ---- the old loaders' patch ----------------------------------------------------

class SimOldLoader : public ::testing::TestWithParam<uint16_t> {
protected:
    SimOldLoader() : p(withVersion(GetParam())) {}
    static sim::Config withVersion(uint16_t v) {
        sim::Config c;
        c.loaderVersion = v;
        return c;
    }
    SimPort p;
};

TEST_P(SimOldLoader, FlashBlocksNeedThePatchStartedBeforeEachOne) {
    const bool old = GetParam() <= 0x0110;
    const int flashAnswer = old ? kNak : kAck;
    enterErasedLoader(*p.dev);
    // RAM and ROM work without it: the version read, and loading the patch itself.
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0FFA, 2).data,
              (Bytes{static_cast<uint8_t>(GetParam() >> 8), static_cast<uint8_t>(GetParam())}));
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE000, 2, {1, 2}).first, flashAnswer);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE000, 2).first, old ? kNak : 0x80);
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0220, 0).first, kNak);  // nothing there yet

    const Bytes& patch = sim::loaderPatchBytes();
    ASSERT_EQ(bsl(*p.dev, 0x12, 0x0220, static_cast<uint16_t>(patch.size()), patch).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0x0220, static_cast<uint16_t>(patch.size())).data, patch);

    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0220, 0).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE010, 2, {3, 4}).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE020, 2, {5, 6}).first, flashAnswer);  // one block per start
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0220, 0).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE010, 2).data, (Bytes{3, 4}));

    // A damaged patch is not the patch.
    p.device().writeMemory(0x0230, {0x00});
    EXPECT_EQ(bsl(*p.dev, 0x1A, 0x0220, 0).first, kNak);
}

INSTANTIATE_TEST_SUITE_P(Versions, SimOldLoader, ::testing::Values(0x0110, 0x0101, 0x0111, 0x0150),
                         [](const auto& info) {
                             char b[8];
                             std::snprintf(b, sizeof b, "v%04X", static_cast<unsigned>(info.param));
                             return std::string(b);
                         });

// ---- faults --------------------------------------------------------------------

TEST_F(SimLoader, SyncLostAfterSomeAnswers) {
    sim::Faults f;
    f.syncLostAfter = 1;
    p.device().setFaults(f);
    EXPECT_EQ(syncLoader(*p.dev), kAck);
    writeAll(*p.dev, frame(0x18, 0xFF00, 0xA506));
    ASSERT_EQ(readByte(*p.dev), kAck);
    EXPECT_EQ(syncLoader(*p.dev), -1);
    EXPECT_EQ(syncLoader(*p.dev), -1);
}

TEST_F(SimLoader, CommandTriggersAnswerNakOr70AfterNOccurrences) {
    enterErasedLoader(*p.dev);
    sim::Faults f;
    f.nakCommand = sim::CommandTrigger{0x12, 1};
    f.answer70Command = sim::CommandTrigger{0x14, 0};
    p.device().setFaults(f);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE000, 2, {1, 2}).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE002, 2, {3, 4}).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE004, 2, {3, 4}).first, kNak);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE000, 2).first, 0x70);
    EXPECT_EQ(p.device().readMemory(0xE000, 4), (Bytes{1, 2, 0xFF, 0xFF}));
}

TEST_F(SimLoader, BadReplyChecksumCorruptsOnlyTheChecksum) {
    enterErasedLoader(*p.dev);
    sim::Faults f;
    f.badReplyChecksum = true;
    p.device().setFaults(f);
    const LoaderReply r = bsl(*p.dev, 0x14, 0x0FFA, 2);
    EXPECT_EQ(r.first, 0x80);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_EQ(r.data, (Bytes{0x01, 0x50}));
}

TEST_F(SimLoader, TheNthMassEraseFails) {
    sim::Faults f;
    f.failMassErase = 3;
    p.device().setFaults(f);
    std::vector<int> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(bsl(*p.dev, 0x18, 0xFF00, 0xA506).first);
    EXPECT_EQ(answers, (std::vector<int>{kAck, kAck, kNak, kAck, kAck}));
    EXPECT_EQ(p.device().massEraseCount(), 4u);
}

// The acknowledge of a mass erase is lost on its way (the Nth, or every one): the
// flash is erased all the same and the loader waits for the next synchronisation.
TEST(SimLoaderFaults, LostMassEraseAcknowledgeStillErases) {
    struct Case {
        unsigned lose;
        std::vector<int> answers;
    };
    for (const Case& c : {Case{2, {kAck, -1, kAck}}, Case{UINT32_MAX, {-1, -1, -1}}}) {
        SimPort p;
        enterLoader(*p.dev);
        sim::Faults f;
        f.loseMassEraseAck = c.lose;
        p.device().setFaults(f);
        const unsigned before = p.device().massEraseCount();
        std::vector<int> answers;
        for (int i = 0; i < 3; ++i) {
            p.device().writeMemory(0xE000, {0x12});
            p.device().writeMemory(0x1000, {'Q', 0});
            answers.push_back(bsl(*p.dev, 0x18, 0xFF00, 0xA506).first);
            EXPECT_EQ(p.device().readMemory(0xE000, 1), Bytes{0xFF}) << i;
            EXPECT_FALSE(p.device().storedSerial()) << i;
        }
        EXPECT_EQ(answers, c.answers) << c.lose;
        EXPECT_EQ(p.device().massEraseCount() - before, 3u);
        EXPECT_EQ(syncLoader(*p.dev), kAck);
    }
}

TEST_F(SimLoader, RefusedPasswordEvenWhenItMatches) {
    sim::Faults f;
    f.refusePassword = true;
    p.device().setFaults(f);
    EXPECT_EQ(bsl(*p.dev, 0x18, 0xFF00, 0xA506).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x10, 0xFFE0, 32, erasedPassword()).first, kNak);
    EXPECT_TRUE(p.device().loaderLocked());
}

TEST_F(SimLoader, StuckFlashByteKeepsItsContent) {
    enterErasedLoader(*p.dev);
    sim::Faults f;
    f.stuckFlashAddress = 0xE001;
    p.device().setFaults(f);
    EXPECT_EQ(bsl(*p.dev, 0x12, 0xE000, 4, {1, 2, 3, 4}).first, kAck);
    EXPECT_EQ(bsl(*p.dev, 0x14, 0xE000, 4).data, (Bytes{1, 0xFF, 3, 4}));
}

TEST_F(SimLoader, EarlyAnswerComesAfterKBytesOfTheFrame) {
    sim::Faults f;
    f.answerEarlyAfter = 5;
    p.device().setFaults(f);
    const Bytes fr = frame(0x18, 0xFF00, 0xA506);
    ASSERT_EQ(syncLoader(*p.dev), kAck);
    platform::QueueStatus st;
    for (std::size_t i = 0; i < fr.size(); ++i) {
        writeAll(*p.dev, {fr[i]});
        ASSERT_TRUE(p.dev->clearError(&st));
        if (st.inQueue) {
            EXPECT_EQ(i + 1, 5u);
            break;
        }
    }
    EXPECT_EQ(readByte(*p.dev, 0ms), kNak);
    EXPECT_EQ(p.device().massEraseCount(), 0u);
    // The loader waits for a new synchronisation.
    EXPECT_EQ(syncLoader(*p.dev), kAck);
}

}  // namespace
