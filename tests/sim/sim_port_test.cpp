// The "sim:" port: opening by name, exclusive use, the device vanishing, line
// levels kept across opens, queue counts and purges, pacing at the real line rate,
// and the transcript.
#include "sim_test_support.h"

#include <chrono>

using namespace simtest;

namespace {

using Clock = std::chrono::steady_clock;

TEST(SimPortOpen, UnknownNameIsNotFoundAndSecondOpenIsBusy) {
    sim::installSimBackend();
    platform::CommFailure failure;
    EXPECT_FALSE(platform::openCommDevice("sim:nobody", &failure));
    EXPECT_EQ(failure.kind, platform::CommErrorKind::NotFound);

    SimPort p;
    EXPECT_TRUE(p.device().isOpen());
    EXPECT_FALSE(platform::openCommDevice(p.sim.portName(), &failure));
    EXPECT_EQ(failure.kind, platform::CommErrorKind::Busy);

    EXPECT_TRUE(p.dev->close());
    EXPECT_FALSE(p.dev->close());  // further calls fail
    EXPECT_EQ(p.dev->write(reinterpret_cast<const uint8_t*>("S"), 1), -1);
    EXPECT_FALSE(p.device().isOpen());
    auto again = platform::openCommDevice(p.sim.portName(), &failure);
    EXPECT_TRUE(again) << failure.message;
}

TEST(SimPortOpen, DestroyingAHandleClosesIt) {
    SimPort p;
    p.dev.reset();
    EXPECT_FALSE(p.device().isOpen());
    EXPECT_TRUE(platform::openCommDevice(p.sim.portName()));
}

TEST(SimPortOpen, HandleOutlivesDetaching) {
    auto p = std::make_unique<SimPort>();
    auto dev = std::move(p->dev);
    p.reset();  // detached
    EXPECT_FALSE(platform::openCommDevice("sim:test"));
    ASSERT_TRUE(dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*dev, "S{10,3}"), "<Quillon Forte>\r\n");
}

TEST(SimPortVanish, AfterNBytesEverythingFailsAndTheNameIsGone) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    sim::Faults f;
    f.vanishAfterBytes = 7 + 5;  // the query and part of its answer
    p.device().setFaults(f);
    writeText(*p.dev, "S{10,3}");
    EXPECT_TRUE(p.device().vanished());
    uint8_t buf[32];
    platform::QueueStatus st;
    platform::LineSettings s;
    uint32_t events = 0;
    EXPECT_EQ(p.dev->read(buf, sizeof buf), -1);
    EXPECT_EQ(p.dev->write(buf, 1), -1);
    EXPECT_FALSE(p.dev->clearError(&st));
    EXPECT_FALSE(p.dev->purge(platform::kPurgeRxClear));
    EXPECT_FALSE(p.dev->getLineSettings(s));
    EXPECT_FALSE(p.dev->setEventMask(platform::kEventRxChar));
    EXPECT_FALSE(p.dev->waitEvent(events));
    EXPECT_EQ(p.dev->waitInput(1, 10ms), 0u);
    EXPECT_EQ(p.device().deviceBytes().size(), 5u);

    platform::CommFailure failure;
    EXPECT_FALSE(platform::openCommDevice(p.sim.portName(), &failure));
    EXPECT_EQ(failure.kind, platform::CommErrorKind::NotFound);

    // Plugged back in: the old handle stays dead, a new one works.
    p.device().setFaults({});
    p.device().reconnect();
    EXPECT_EQ(p.dev->write(buf, 1), -1);
    auto dev = platform::openCommDevice(p.sim.portName(), &failure);
    ASSERT_TRUE(dev) << failure.message;
    ASSERT_TRUE(dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*dev, "S{10,3}"), "<Quillon Forte>\r\n");
}

TEST(SimPortVanish, WriteCrossingTheLimitFails) {
    SimPort p;
    sim::Faults f;
    f.vanishAfterBytes = 3;
    p.device().setFaults(f);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(p.dev->write(reinterpret_cast<const uint8_t*>("S{10,3}"), 7), -1);
    EXPECT_EQ(p.device().hostBytes().size(), 3u);
}

TEST(SimPortLines, LevelsStayWhenThePortIsClosed) {
    SimPort p;
    setLines(*p.dev, false, false);  // RST low, TEST high
    ASSERT_TRUE(p.dev->close());
    EXPECT_FALSE(p.device().lines().rst);
    EXPECT_TRUE(p.device().lines().test);
    EXPECT_EQ(p.device().mode(), sim::Mode::Reset);

    auto dev = platform::openCommDevice(p.sim.portName());
    ASSERT_TRUE(dev);
    platform::LineSettings s;
    ASSERT_TRUE(dev->getLineSettings(s));
    EXPECT_FALSE(s.dtr);
    EXPECT_FALSE(s.rts);
    // Opening with both lines on, as the serial classes do, starts the firmware.
    ASSERT_TRUE(dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(p.device().mode(), sim::Mode::Firmware);
}

TEST(SimPortQueues, CountsAndPurges) {
    SimPort p;
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    writeText(*p.dev, "S{10,3}");
    platform::QueueStatus st;
    ASSERT_TRUE(p.dev->clearError(&st));
    EXPECT_EQ(st.inQueue, 17u);
    EXPECT_EQ(st.outQueue, 0u);
    uint8_t buf[4];
    EXPECT_EQ(p.dev->read(buf, 4), 4);
    ASSERT_TRUE(p.dev->clearError(&st));
    EXPECT_EQ(st.inQueue, 13u);
    ASSERT_TRUE(p.dev->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear));
    ASSERT_TRUE(p.dev->clearError(&st));
    EXPECT_EQ(st.inQueue, 0u);
    EXPECT_EQ(p.dev->read(buf, 4), 0);
    EXPECT_TRUE(p.dev->waitOutputDrained(0ms));
}

TEST(SimPortQueues, SettingsAndTimeoutsAreKept) {
    SimPort p;
    platform::Timeouts t{1, 2, 3, 4, 5}, back;
    ASSERT_TRUE(p.dev->setTimeouts(t));
    ASSERT_TRUE(p.dev->getTimeouts(back));
    EXPECT_EQ(back, t);
    EXPECT_TRUE(p.dev->setQueueSizes(512, 512));
    EXPECT_TRUE(p.dev->hasModemLines());
    platform::LineSettings bad = firmwareLine();
    bad.baudRate = 0;
    EXPECT_FALSE(p.dev->setLineSettings(bad));
}

// ---- pacing: only lower bounds of time are checked, so a busy machine cannot
// make these fail ----------------------------------------------------------------

sim::Config paced() {
    sim::Config c;
    c.paced = true;
    return c;
}

TEST(SimPortPacing, WrittenBytesTakeTheirWireTime) {
    SimPort p(paced());
    ASSERT_TRUE(p.dev->setLineSettings(loaderLine()));
    const Bytes block(100, 0x55);  // 100 x 11 bits at 9600: 114.6 ms
    const auto t0 = Clock::now();
    writeAll(*p.dev, block);
    platform::QueueStatus st;
    ASSERT_TRUE(p.dev->clearError(&st));
    if (Clock::now() - t0 < 100ms) {
        EXPECT_GT(st.outQueue, 0u);
    }
    EXPECT_TRUE(p.dev->waitOutputDrained(5000ms));
    EXPECT_GE(Clock::now() - t0, 114ms);
    ASSERT_TRUE(p.dev->clearError(&st));
    EXPECT_EQ(st.outQueue, 0u);
}

TEST(SimPortPacing, AnswersArriveAfterTheWireAndFlashTime) {
    SimPort p(paced());
    enterLoader(*p.dev);
    auto t0 = Clock::now();
    ASSERT_EQ(syncLoader(*p.dev), kAck);  // two characters on the wire
    EXPECT_GE(Clock::now() - t0, 2290us);

    t0 = Clock::now();
    writeAll(*p.dev, frame(0x18, 0xFF00, 0xA506));
    ASSERT_EQ(p.dev->waitInput(1, 5000ms), 1u);
    // Ten characters out, 21 ms of mass erase, one character back.
    EXPECT_GE(Clock::now() - t0, 11 * 1145us + 21ms);
    EXPECT_EQ(readByte(*p.dev), kAck);
}

TEST(SimPortPacing, TxAbortDropsBytesNotYetSent) {
    SimPort p(paced());
    enterLoader(*p.dev);
    // A mass erase frame behind a second of filler bytes never reaches the device.
    Bytes bytes(1000, 0x00);
    const Bytes f = frame(0x18, 0xFF00, 0xA506);
    bytes.push_back(0x80);
    bytes.insert(bytes.end(), f.begin(), f.end());
    writeAll(*p.dev, bytes);
    ASSERT_TRUE(p.dev->purge(platform::kPurgeTxAbort | platform::kPurgeTxClear));
    EXPECT_TRUE(p.dev->waitOutputDrained(0ms));
    EXPECT_EQ(p.dev->waitInput(1, 200ms), 0u);
    EXPECT_EQ(p.device().massEraseCount(), 0u);
}

// ---- transcript ----------------------------------------------------------------

TEST(SimTranscript, RecordsBytesFormatsLinesAndModes) {
    SimPort p;
    enterLoader(*p.dev);
    ASSERT_EQ(syncLoader(*p.dev), kAck);
    const std::string dump = p.device().dumpTranscript();
    EXPECT_NE(dump.find("format   9600 8E1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("lines    DTR off, RTS on  (RST low, TEST low)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("mode     loader"), std::string::npos) << dump;
    EXPECT_NE(dump.find("host>dev 9600 8E1  80"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dev>host 9600 8E1  90"), std::string::npos) << dump;
    EXPECT_EQ(p.device().hostBytes(), Bytes{0x80});
    EXPECT_EQ(p.device().deviceBytes(), Bytes{0x90});

    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    writeText(*p.dev, "S{10,3}");
    const auto entries = p.device().transcript();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, sim::EventKind::HostToDevice);
    EXPECT_EQ(entries.back().format, "115200 8N1");
    EXPECT_NE(entries.back().text.find("device at 9600 8E1 hears"), std::string::npos);

    p.device().clearTranscript();
    EXPECT_TRUE(p.device().transcript().empty());
}

TEST(SimTranscript, CanBeSwitchedOff) {
    sim::Config cfg;
    cfg.recordTranscript = false;
    SimPort p(cfg);
    ASSERT_TRUE(p.dev->setLineSettings(firmwareLine()));
    EXPECT_EQ(command(*p.dev, "S{10,3}"), "<Quillon Forte>\r\n");
    EXPECT_TRUE(p.device().transcript().empty());
    EXPECT_EQ(p.device().stats().bytesToHost, 17u);
}

}  // namespace
