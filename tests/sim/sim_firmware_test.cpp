// The simulated firmware's command protocol at 115200 8N1: answers and their
// framing, commands arriving in pieces, the serial number in information flash,
// silence without firmware or in the wrong line format, and the firmware faults.
#include "sim_test_support.h"

#include "sim/titxt_image.h"

using namespace simtest;

namespace {

struct AnswerCase {
    const char* name;
    std::string model;
    std::string serial;
    std::string command;
    std::string answer;
};

class SimFirmwareAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SimFirmwareAnswers, AnswerOneFramedLine) {
    const AnswerCase& c = GetParam();
    sim::Config cfg;
    cfg.model = c.model;
    cfg.serial = c.serial;
    SimPort p(cfg);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, c.command), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SimFirmwareAnswers,
    ::testing::Values(
        AnswerCase{"ForteModel", "Quillon Forte", "QVF0012345", "S{10,3}", "<Quillon Forte>\r\n"},
        AnswerCase{"LoggerModel", "Quillon Tenor 2 Logger", "QVT0000001", "S{10,3}",
                   "<Quillon Tenor 2 Logger>\r\n"},
        AnswerCase{"AnyModelText", "quillon forte ", "QVF0012345", "S{10,3}", "<quillon forte >\r\n"},
        AnswerCase{"Serial", "Quillon Forte", "QVF0012345", "S{10,r}", "<QVF0012345>\r\n"},
        AnswerCase{"ErasedSerialIsEmptyPayload", "Quillon Tenor", "", "S{10,r}", "<>\r\n"},
        AnswerCase{"GarbageBeforeCommandIgnored", "Quillon Forte", "QVF1", "xxS S{10,3}",
                   "<Quillon Forte>\r\n"},
        AnswerCase{"UnknownCommandSilent", "Quillon Forte", "QVF1", "S{10,9}", ""},
        AnswerCase{"TerminatorNotNeededButNotHarmful", "Quillon Forte", "QVF1", "S{10,3}\r\n",
                   "<Quillon Forte>\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimFirmware, CommandSentByteByByteIsAnsweredAfterTheClosingBrace) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    const std::string cmd = "S{10,3}";
    for (std::size_t i = 0; i + 1 < cmd.size(); ++i) {
        writeText(*p.dev, cmd.substr(i, 1));
        EXPECT_EQ(p.dev->waitInput(1, 0ms), 0u) << "answered after byte " << i;
    }
    EXPECT_EQ(command(*p.dev, "}"), "<Quillon Forte>\r\n");
}

TEST(SimFirmware, SerialWriteStoresInInfoFlashAndIsReadBack) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,w,QVF0099999}"), "<OK>\r\n");
    EXPECT_EQ(p.device().storedSerial(), "QVF0099999");
    EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVF0099999>\r\n");
    // A shorter serial replaces the longer one completely (the segment is erased).
    EXPECT_EQ(command(*p.dev, "S{10,w,QVX0000000}"), "<OK>\r\n");
    EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVX0000000>\r\n");
    // The empty serial the worker may write back.
    EXPECT_EQ(command(*p.dev, "S{10,w,}"), "<OK>\r\n");
    EXPECT_EQ(p.device().storedSerial(), "");
    EXPECT_EQ(command(*p.dev, "S{10,r}"), "<>\r\n");
}

TEST(SimFirmware, CustomFramingCharacters) {
    sim::Config cfg;
    cfg.replyLead = '\x02';
    cfg.replyTrail1 = '\x03';
    cfg.replyTrail2 = '#';
    SimPort p(cfg);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "\x02Quillon Forte\x03#\n");
}

TEST(SimFirmware, WithoutAnImageTheDeviceIsSilent) {
    sim::Config cfg;
    cfg.firmwareInstalled = false;
    SimPort p(cfg);
    EXPECT_EQ(p.device().mode(), sim::Mode::Halted);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "");
    // An image with a reset vector makes it answer after a restart.
    for (const auto& b : sim::demoImage(sim::DemoModel::Forte)) p.device().writeMemory(b.address, b.bytes);
    startApplicationSequence(*p.dev);
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "<Quillon Forte>\r\n");
}

TEST(SimFirmware, HeldInResetItHearsNothing) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(format(115200, platform::Parity::None, /*dtr=*/false)));
    EXPECT_EQ(p.device().mode(), sim::Mode::Reset);
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "");
    setLines(*p.dev, true, true);  // RST rises with TEST low: the firmware starts
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "<Quillon Forte>\r\n");
}

TEST(SimFirmware, CommandsInAnotherLineFormatGetNoSensibleAnswer) {
    for (const auto& line : {format(9600, platform::Parity::None), format(9600, platform::Parity::Even),
                             format(57600, platform::Parity::None)}) {
        SimPort p;
        ASSERT_TRUE(p.dev->setLineSettings(line));
        const std::string got = command(*p.dev, "S{10,3}");
        EXPECT_EQ(got.find("Quillon"), std::string::npos) << line.baudRate;
    }
}

TEST(SimFirmware, AnswerReadAtAnotherSpeedArrivesAsGarbage) {
    // Paced, with a firmware that takes long enough to answer for the host to
    // change its speed before the answer starts.
    sim::Config cfg;
    cfg.paced = true;
    cfg.commandUs = 1'000'000;
    SimPort p(cfg);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    ASSERT_TRUE(p.dev->setEventMask(platform::kEventError));
    writeText(*p.dev, "S{10,3}");
    ASSERT_TRUE(p.dev->setLineSettings(format(9600, platform::Parity::None)));
    const Bytes got = readFor(*p.dev, 2000ms);
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), 17u);  // 17 characters at 115200 are a few at 9600
    EXPECT_EQ(std::string(got.begin(), got.end()).find("Quillon"), std::string::npos);
    platform::QueueStatus st;
    uint32_t events = 0;
    ASSERT_TRUE(p.dev->waitEvent(events));
    EXPECT_EQ(events, platform::kEventError);
    EXPECT_TRUE(p.dev->clearError(&st));
}

struct FaultCase {
    const char* name;
    sim::Faults faults;
    std::string modelAnswer;
    std::string serialAnswer;
};

class SimFirmwareFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFirmwareFaults, ChangeTheAnswers) {
    SimPort p;
    p.device().setFaults(GetParam().faults);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), GetParam().modelAnswer);
    EXPECT_EQ(command(*p.dev, "S{10,r}"), GetParam().serialAnswer);
}

sim::Faults silent() { sim::Faults f; f.firmwareSilent = true; return f; }
sim::Faults invalidSerial() { sim::Faults f; f.serialAnswer = "QV12345"; return f; }
sim::Faults noSerial() { sim::Faults f; f.noSerialAnswer = true; return f; }

INSTANTIATE_TEST_SUITE_P(
    Injected, SimFirmwareFaults,
    ::testing::Values(FaultCase{"Silent", silent(), "", ""},
                      FaultCase{"InvalidSerial", invalidSerial(), "<Quillon Forte>\r\n", "<QV12345>\r\n"},
                      FaultCase{"NoSerialAnswer", noSerial(), "<Quillon Forte>\r\n", ""},
                      FaultCase{"None", sim::Faults{}, "<Quillon Forte>\r\n", "<QVF0012345>\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A serial answer garbled once (as a disturbed line would garble it): the next
// query is answered properly.  With the line error, the host's port reports it.
TEST(SimFirmwareFaultsOnce, GarbledSerialAnswerComesOnlyOnce) {
    for (bool lineError : {false, true}) {
        SimPort p;
        sim::Faults f;
        f.serialAnswerOnce = "QVF76543?1";
        f.serialAnswerOnceLineError = lineError;
        p.device().setFaults(f);
        ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
        ASSERT_TRUE(p.dev->setEventMask(platform::kEventError));
        EXPECT_EQ(command(*p.dev, "S{10,3}"), "<Quillon Forte>\r\n");
        EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVF76543?1>\r\n");
        ASSERT_TRUE(p.dev->setEventMask(platform::kEventError | platform::kEventTxEmpty));
        uint32_t events = 0;
        ASSERT_TRUE(p.dev->waitEvent(events));  // the output ran empty at the least
        EXPECT_EQ((events & platform::kEventError) != 0, lineError) << lineError;
        EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVF0012345>\r\n");
        EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVF0012345>\r\n");
    }
}

// A serial write echoed late (default 700 ms) instead of stored: the echo's payload
// is the written number, and the serial query still answers the old one.
TEST(SimFirmwareFaultsOnce, LateEchoOfASerialWriteStoresNothing) {
    SimPort p;
    sim::Faults f;
    f.lateSerialEcho = true;
    EXPECT_EQ(f.lateSerialEchoMs, 700u);
    p.device().setFaults(f);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    const auto start = std::chrono::steady_clock::now();
    writeText(*p.dev, "S{10,w,QVF0054321}");
    EXPECT_EQ(p.dev->waitInput(1, 0ms), 0u);
    ASSERT_GE(p.dev->waitInput(1, 5000ms), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
    EXPECT_EQ(readText(*p.dev), "<QVF0054321>\r\n");
    EXPECT_EQ(p.device().storedSerial(), "QVF0012345");
    EXPECT_EQ(command(*p.dev, "S{10,r}"), "<QVF0012345>\r\n");
    // Every write is echoed so; another delay may be set.
    f.lateSerialEchoMs = 0;
    p.device().setFaults(f);
    EXPECT_EQ(command(*p.dev, "S{10,w,QVF0000001}"), "<QVF0000001>\r\n");
    EXPECT_EQ(p.device().storedSerial(), "QVF0012345");
}

TEST(SimFirmwareSilence, DoesNotStoreASerialEither) {
    SimPort p;
    p.device().setFaults(silent());
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,w,QVF0000042}"), "");
    EXPECT_EQ(p.device().storedSerial(), "QVF0012345");
}

}  // namespace
