// The port on a serial server against the fake server of the test support: the line
// settings and DTR/RTS as COM-PORT requests in the order of the calls, data both ways
// through a scripted line, a server without modem lines, and the servers and
// networks that fail (refused, unresolvable, silent, closing, malformed).
#include "platform/comm/comm.h"
#include "platform/comm/rfc2217_codec.h"
#include "platform/comm/rfc2217_device.h"
#include "platform/ports/port_target.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_rfc2217_server.h"
#include "tests/support/loopback_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace r = platform::rfc2217;
using test_support::FakeRfc2217Server;
using test_support::FakeServerEvent;
using test_support::FakeServerScript;
using namespace std::chrono_literals;

constexpr auto kReplyTimeout = 300ms;

class Rfc2217ClientTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setRfc2217Timeouts({2000ms, kReplyTimeout}); }
    void TearDown() override { platform::setRfc2217Timeouts({}); }

    static std::unique_ptr<platform::CommDevice> Open(const std::string& name, platform::CommFailure& failure) {
        return platform::openCommDevice(name, &failure);
    }
};

FakeServerEvent Request(uint8_t command, uint32_t value) { return {command, value, {}}; }
FakeServerEvent Data(std::vector<uint8_t> bytes) { return {0, 0, std::move(bytes)}; }

TEST_F(Rfc2217ClientTest, SendsTheLineFormatAndTheModemLinesInTheOrderOfTheCalls) {
    FakeRfc2217Server server({});
    ASSERT_TRUE(server.listening());
    platform::CommFailure failure;
    // The scheme is taken in any case.
    auto device = Open("RFC2217://127.0.0.1:" + std::to_string(server.port()), failure);
    ASSERT_TRUE(device) << failure.message;

    platform::LineSettings s{115200, 8, platform::Parity::Even, platform::StopBits::Two, false, true};
    ASSERT_TRUE(device->setLineSettings(s));
    EXPECT_TRUE(device->hasModemLines());
    const uint8_t bytes[] = {0x01, 0xFF, 0x02};
    ASSERT_EQ(device->write(bytes, sizeof bytes), 3);
    s.dtr = true;  // only what changed is sent again
    ASSERT_TRUE(device->setLineSettings(s));
    s.rts = false;
    s.baudRate = 9600;
    ASSERT_TRUE(device->setLineSettings(s));
    ASSERT_TRUE(device->purge(platform::kPurgeRxClear | platform::kPurgeRxAbort));
    ASSERT_TRUE(device->purge(platform::kPurgeRxClear | platform::kPurgeTxClear));
    platform::LineSettings back;
    ASSERT_TRUE(device->getLineSettings(back));
    EXPECT_EQ(back, s);
    EXPECT_TRUE(device->close());

    // Each SET-CONTROL is followed by the query of the baud rate (SET-BAUDRATE 0).
    const FakeServerEvent query = Request(r::kSetBaudRate, 0);
    const std::vector<FakeServerEvent> expected = {
        Request(r::kSetBaudRate, 115200), Request(r::kSetDataSize, 8),     Request(r::kSetParity, r::kParityEven),
        Request(r::kSetStopSize, r::kStopTwo), Request(r::kSetControl, r::kControlDtrOff), query,
        Request(r::kSetControl, r::kControlRtsOn), query, Data({0x01, 0xFF, 0x02}),
        Request(r::kSetControl, r::kControlDtrOn), query, Request(r::kSetBaudRate, 9600),
        Request(r::kSetControl, r::kControlRtsOff), query, Request(r::kPurgeData, r::kPurgeReceive),
        Request(r::kPurgeData, r::kPurgeBoth),
    };
    EXPECT_EQ(server.events(), expected);
}

TEST_F(Rfc2217ClientTest, CarriesDataBothWaysWithTheWaitsOfAPort) {
    auto line = fake::FakeLine::attach("rfc2217-line");
    FakeServerScript script;
    script.target = "fake:rfc2217-line";
    // Line and modem state notices around a data byte are taken and dropped.
    script.rawAfterAccept = {255, 250, 44, 107, 0x30, 255, 240, 0x55, 255, 250, 44, 106, 0x00, 255, 240};
    FakeRfc2217Server server(script);
    platform::CommFailure failure;
    auto device = Open(server.url(), failure);
    ASSERT_TRUE(device) << failure.message;
    uint8_t in[8] = {};
    ASSERT_EQ(device->waitInput(1, 2000ms), 1u);
    ASSERT_EQ(device->read(in, sizeof in), 1);
    EXPECT_EQ(in[0], 0x55);
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));

    // An event wait is released by a change of the mask from another thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        device->setEventMask(platform::kEventRxChar);
    });
    uint32_t events = 1234;
    EXPECT_TRUE(device->waitEvent(events));
    EXPECT_EQ(events, 0u);
    releaser.join();

    EXPECT_EQ(device->waitInput(1, 50ms), 0u);
    line->feed({0x10, 0xFF, 0x20, 0xFF});
    EXPECT_TRUE(device->waitEvent(events));
    EXPECT_EQ(events, platform::kEventRxChar);
    EXPECT_EQ(device->waitInput(4, 2000ms), 4u);
    ASSERT_EQ(device->read(in, sizeof in), 4);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{0x10, 0xFF, 0x20, 0xFF}));
    EXPECT_EQ(device->read(in, sizeof in), 0);

    const uint8_t out[] = {0xFF, 0xFF, 0x00, 0x7F};
    ASSERT_EQ(device->write(out, sizeof out), 4);
    EXPECT_TRUE(device->waitOutputDrained(100ms));
    EXPECT_TRUE(line->waitUntil([](const fake::FakeLine& l) { return l.written().size() >= 4; }, 2000ms));
    EXPECT_EQ(line->written(), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x7F}));
    device->close();
}

TEST_F(Rfc2217ClientTest, AServerThatLeavesSetControlUnansweredServesAPortWithoutModemLines) {
    FakeServerScript script;
    script.confirmControl = false;
    FakeRfc2217Server server(script);
    platform::CommFailure failure;
    auto device = Open(server.url(), failure);
    ASSERT_TRUE(device) << failure.message;
    // The query's answer tells it before the reply time-out.
    const auto start = std::chrono::steady_clock::now();
    platform::LineSettings s;
    ASSERT_TRUE(device->setLineSettings(s));
    EXPECT_FALSE(device->hasModemLines());
    s.dtr = false;
    s.rts = false;
    ASSERT_TRUE(device->setLineSettings(s));  // no more waits for the lines
    EXPECT_LT(std::chrono::steady_clock::now() - start, kReplyTimeout);
    device->close();
    // One SET-CONTROL was tried and left unanswered; none after it.
    int controls = 0;
    for (const auto& e : server.requests()) controls += e.command == r::kSetControl;
    EXPECT_EQ(controls, 1);

    // The next open of the same name knows it at once.
    auto again = Open(server.url(), failure);
    ASSERT_TRUE(again) << failure.message;
    EXPECT_FALSE(again->hasModemLines());
}

// A port of 127.0.0.1 that nothing listens on.
uint16_t ClosedPort() {
    uint16_t port = 0;
    const auto s = test_support::listenOnLoopback(port);
    test_support::stopListening(s);
    return port;
}

TEST_F(Rfc2217ClientTest, ServersAndNamesThatFailAreNamedWithTheReason) {
    FakeServerScript silentScript;
    silentScript.negotiate = false;
    FakeRfc2217Server silent(silentScript);
    FakeServerScript telnetScript;
    telnetScript.takeComPort = false;
    FakeRfc2217Server telnet(telnetScript);
    FakeServerScript loopScript;
    for (int i = 0; i < 400; ++i) loopScript.rawAfterAccept.insert(loopScript.rawAfterAccept.end(), {255, 251, 1});
    FakeRfc2217Server looping(loopScript);
    FakeServerScript longScript;
    longScript.rawAfterAccept = {255, 250, 44, 106};
    longScript.rawAfterAccept.insert(longScript.rawAfterAccept.end(), 100000, 0x41);
    longScript.rawAfterAccept.insert(longScript.rawAfterAccept.end(), {255, 240});
    FakeRfc2217Server overlong(longScript);
    const std::string closed = "rfc2217://127.0.0.1:" + std::to_string(ClosedPort());

    struct Case {
        std::string name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {closed, {"127.0.0.1", closed.substr(closed.rfind(':') + 1), "refused"}},
        {"rfc2217://no-such-host.invalid:7417", {"no-such-host.invalid", "does not resolve"}},
        {silent.url(), {"127.0.0.1", std::to_string(silent.port()), "did not take the COM-PORT-OPTION"}},
        {telnet.url(), {std::to_string(telnet.port()), "refuses the COM-PORT-OPTION"}},
        {looping.url(), {std::to_string(looping.port()), "does not stop negotiating"}},
        {overlong.url(), {std::to_string(overlong.port()), "longer than 64 bytes"}},
        {"rfc2217://", {"no host"}},
        {"rfc2217://bench-3", {"no port"}},
        {"rfc2217://bench-3:", {"no port"}},
        {"rfc2217://bench-3:0", {"port 0"}},
        {"rfc2217://bench-3:65536", {"larger than 65535"}},
        {"rfc2217://bench-3:12ab", {"not a number"}},
        {"rfc2217://be nch:1", {"cannot have"}},
        {"rfc2217://[::1:1", {"closing bracket"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CommFailure failure;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Open(c.name, failure));
        EXPECT_EQ(failure.kind, platform::CommErrorKind::Failed);
        for (const auto& w : c.words) EXPECT_NE(failure.message.find(w), std::string::npos) << failure.message;
        // Each ends within the reply time-out and a little.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kReplyTimeout + 1500ms);
    }
}

// ser2net answers a client that comes while the port's previous connection is
// still being taken down with "Port already in use" and closes: asked again a
// moment later, it takes the connection.  A server that keeps turning it away is
// named with what it did.
TEST_F(Rfc2217ClientTest, AServerThatTurnsTheConnectionAwayIsAskedAgainAFewTimes) {
    FakeServerScript busyScript;
    busyScript.turnAway = 2;
    FakeRfc2217Server busy(busyScript);
    platform::CommFailure failure;
    EXPECT_TRUE(Open(busy.url(), failure)) << failure.message;
    EXPECT_EQ(busy.connections(), 3);

    FakeServerScript takenScript;
    takenScript.turnAway = 100;
    FakeRfc2217Server taken(takenScript);
    EXPECT_FALSE(Open(taken.url(), failure));
    // Closed, or reset for the negotiation it did not read.
    EXPECT_NE(failure.message.find("port " + std::to_string(taken.port()) + ": the "), std::string::npos)
        << failure.message;
    EXPECT_EQ(taken.connections(), 3);
}

TEST_F(Rfc2217ClientTest, AServerThatClosesMidRunFailsReadsWritesAndWaits) {
    auto line = fake::FakeLine::attach("rfc2217-closing");
    FakeServerScript script;
    script.target = "fake:rfc2217-closing";
    script.closeAfterBytesToClient = 3;
    FakeRfc2217Server server(script);
    platform::CommFailure failure;
    auto device = Open(server.url(), failure);
    ASSERT_TRUE(device) << failure.message;
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    line->feed({1, 2, 3, 4, 5});

    // The bytes before the close are still read; then every call fails at once.
    EXPECT_EQ(device->waitInput(5, 2000ms), 3u);
    uint8_t in[8];
    EXPECT_EQ(device->read(in, sizeof in), 3);
    uint32_t events = 0;
    EXPECT_FALSE(device->waitEvent(events));
    EXPECT_EQ(device->read(in, sizeof in), -1);
    const uint8_t out[] = {9};
    EXPECT_EQ(device->write(out, 1), -1);
    EXPECT_FALSE(device->setLineSettings({}));
    EXPECT_FALSE(device->purge(platform::kPurgeRxClear));
    const platform::CommSysError why = device->lastSysError();
    EXPECT_NE(why.text.find("closed the connection"), std::string::npos) << why.text;
    EXPECT_NE(why.text.find(std::to_string(server.port())), std::string::npos) << why.text;
    EXPECT_TRUE(device->close());
}

TEST_F(Rfc2217ClientTest, PinningResolvesTheHostOnceAndReservesTheServersPort) {
    FakeRfc2217Server server({});
    const std::string byName = "Rfc2217://localhost:" + std::to_string(server.port());
    platform::PinnedPort pinned;
    std::string why;
    ASSERT_TRUE(platform::pinPortForRun(byName, pinned, why)) << why;
    // Every open of the run uses the address the name had when the run began.
    EXPECT_EQ(pinned.target.port, byName);
    EXPECT_TRUE(pinned.target.device == server.url() ||
                pinned.target.device == "rfc2217://[::1]:" + std::to_string(server.port()))
        << pinned.target.device;
    EXPECT_TRUE(platform::confirmPortTarget(pinned.target, why)) << why;

    // A second run on the same server port is refused while the first holds it.
    platform::PinnedPort second;
    EXPECT_FALSE(platform::pinPortForRun(byName, second, why));
    EXPECT_NE(why.find("in use by another quillon-upgrade run"), std::string::npos) << why;
    pinned.reservation.reset();
    EXPECT_TRUE(platform::pinPortForRun(byName, second, why)) << why;

    bool notFound = false;
    platform::PinnedPort nowhere;
    EXPECT_FALSE(platform::pinPortForRun("rfc2217://no-such-host.invalid:1", nowhere, why, &notFound));
    EXPECT_TRUE(notFound);
    EXPECT_NE(why.find("does not resolve"), std::string::npos) << why;
}

}  // namespace
