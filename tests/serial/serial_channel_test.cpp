// CMySerial over the fake device: the receive ring, writing, naming, the half-open
// state, and stopping the reader thread promptly.  Every open channel runs its reader
// thread, so these tests carry the label "threaded".
#include "tests/support/fake_comm_device.h"
#include "platform/system/clock.h"
#include "serial/comkit_types.h"
#include "serial/device_path.h"
#include "serial/serial_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kReaderPurge = platform::kPurgeRxAbort | platform::kPurgeRxClear;

class Channel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(channel.OpenPort(nullptr, "fake:chan", 115200), 0); }
    void TearDown() override { channel.ClosePort(); }

    // Bytes the device receives, delivered: the reader has drained them into the
    // ring once it purged the driver's receive side after them.
    void receive(const std::vector<uint8_t>& bytes) {
        const int before = line->purgesWith(kReaderPurge);
        line->feed(bytes);
        ASSERT_TRUE(line->waitUntil([&](const fake::FakeLine& l) { return l.purgesWith(kReaderPurge) > before; }));
    }

    std::vector<uint8_t> take(std::size_t count) {
        std::vector<uint8_t> out;
        for (std::size_t i = 0; i < count && channel.IsExist(); ++i) out.push_back(channel.GetByte());
        return out;
    }

    platform::ScaledClock clock{0.05};
    platform::ScopedClock scoped{clock};
    std::shared_ptr<fake::FakeLine> line = fake::FakeLine::attach("chan");
    CMySerial channel;
};

std::vector<uint8_t> sequence(std::size_t count, int first = 0) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
    return bytes;
}

TEST_F(Channel, OpensTheLineAt8N1WithBothModemLinesOn) {
    EXPECT_EQ(line->log(), (std::vector<std::string>{"open chan", "mask 0x1", "queues 4096 4096", "purge 0xF",
                                                     "timeouts 4294967295 0 10000 0 10000",
                                                     "lines 115200 8N1 dtr=1 rts=1"}));
    EXPECT_NE(channel.portHandle, nullptr);
    EXPECT_NE(channel.portHandle, comkit::invalidHandleValue());
}

TEST_F(Channel, RingHolds4095BytesInOrderAndDropsTheRest) {
    const auto bytes = sequence(4096);
    receive(bytes);
    EXPECT_EQ(channel.IsExist(), 1);
    EXPECT_EQ(take(5000), std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    // Empty: GetByte gives 0 and moves nothing.
    const int32_t readIndex = channel.readIndex.load();
    EXPECT_EQ(channel.IsExist(), 0);
    EXPECT_EQ(channel.GetByte(), 0);
    EXPECT_EQ(channel.readIndex.load(), readIndex);
    // The ring wraps: position 4095, then 0 onwards.
    const auto more = sequence(10, 3);
    receive(more);
    EXPECT_EQ(take(100), more);
    EXPECT_EQ(channel.writeIndex.load(), 9);
}

TEST_F(Channel, ClearBufferEmptiesTheRingAndLaterBytesStillArrive) {
    receive(sequence(300));
    channel.ClearBuffer();
    EXPECT_EQ(channel.IsExist(), 0);
    const auto later = sequence(3, 1);
    receive(later);
    EXPECT_EQ(take(10), later);
}

TEST_F(Channel, ClearBufferDuringDeliveryNeverYieldsAByteOutOfOrder) {
    // The stream counts up; whatever ClearBuffer skips, what is read must still count
    // up, without repeats.
    std::thread device([&] {
        for (int batch = 0; batch < 25; ++batch) {
            const int before = line->purgesWith(kReaderPurge);
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 10; ++i) bytes.push_back(static_cast<uint8_t>(1 + batch * 10 + i));
            line->feed(bytes);
            line->waitUntil([&](const fake::FakeLine& l) { return l.purgesWith(kReaderPurge) > before; });
        }
    });
    int last = 0;
    int reads = 0;
    while (last < 250) {
        if (!channel.IsExist()) {
            if (line->purgesWith(kReaderPurge) >= 25 && !channel.IsExist()) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int byte = channel.GetByte();
        EXPECT_GT(byte, last);
        if (byte <= last) break;
        last = byte;
        if (++reads % 7 == 0) channel.ClearBuffer();
    }
    device.join();
}

TEST_F(Channel, WritesOneByteAtATimeAndNothingForACountOfZero) {
    const unsigned char command[] = {'S', '{', '1'};
    channel.WriteCharPort(command, 0);
    channel.WriteCharPort(command, -1);
    EXPECT_TRUE(line->written().empty());
    channel.WriteCharPort(command, 3);
    EXPECT_EQ(line->written(), (std::vector<uint8_t>{'S', '{', '1'}));
    EXPECT_EQ(line->writeSizes(), (std::vector<std::size_t>{1, 1, 1}));
}

TEST_F(Channel, ResetPortPurgesBothWaysAndKeepsTheRing) {
    receive({1, 2});
    line->clearLog();
    channel.ResetPort();
    EXPECT_EQ(line->log(), std::vector<std::string>{"purge 0xF"});
    EXPECT_EQ(take(5), (std::vector<uint8_t>{1, 2}));
}

TEST_F(Channel, ClosePortReleasesTheWaitingReaderAndCanBeOpenedAgain) {
    ASSERT_TRUE(line->waitUntil([](const fake::FakeLine& l) { return l.waitersInWaitEvent() == 1; }));
    line->clearLog();
    channel.ClosePort();
    EXPECT_EQ(channel.portHandle, nullptr);
    // The mask is cleared first (again, should the reader be slow to leave), then the
    // port is purged and closed.
    const auto log = line->log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "mask 0x0");
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"purge 0xF", "close"}));
    EXPECT_FALSE(line->isOpen());

    ASSERT_NE(channel.OpenPort(nullptr, "fake:chan", 9600), 0);
    EXPECT_EQ(line->opens(), 2);
    receive({0x42});
    EXPECT_EQ(take(2), std::vector<uint8_t>{0x42});
}

TEST(ChannelClose, ReturnsWhenTheReaderEntersItsWaitAfterTheRelease) {
    platform::ScaledClock clock{0.05};
    platform::ScopedClock scoped{clock};
    auto line = fake::FakeLine::attach("late");
    line->holdFirstEventWait = true;
    CMySerial channel;
    ASSERT_NE(channel.OpenPort(nullptr, "fake:late", 115200), 0);
    channel.ClosePort();  // would hang if the first release were the only one
    EXPECT_EQ(channel.portHandle, nullptr);
    EXPECT_FALSE(line->isOpen());
}

TEST(ChannelOpen, AFailedOpenLeavesTheChannelHalfOpenUntilClosePort) {
    CMySerial channel;
    EXPECT_EQ(channel.OpenPort(nullptr, "fake:nowhere", 115200), 0);
    EXPECT_EQ(channel.portHandle, comkit::invalidHandleValue());
    channel.ClosePort();
    EXPECT_EQ(channel.portHandle, nullptr);

    // A later step failing leaves the real device in portHandle, and no reader.
    auto line = fake::FakeLine::attach("refuses");
    line->failSetLines = true;
    EXPECT_EQ(channel.OpenPort(nullptr, "fake:refuses", 115200), 0);
    EXPECT_NE(channel.portHandle, nullptr);
    EXPECT_NE(channel.portHandle, comkit::invalidHandleValue());
    EXPECT_EQ(line->waitersInWaitEvent(), 0);
    channel.ClosePort();
    EXPECT_EQ(channel.portHandle, nullptr);
    EXPECT_FALSE(line->isOpen());
}

TEST(ChannelOpen, ADestroyedOpenChannelStopsItsReader) {
    platform::ScaledClock clock{0.05};
    platform::ScopedClock scoped{clock};
    auto line = fake::FakeLine::attach("dropped");
    {
        CMySerial channel;
        ASSERT_NE(channel.OpenPort(nullptr, "fake:dropped", 115200), 0);
    }
    EXPECT_FALSE(line->isOpen());
}

TEST(ChannelNaming, LongNamesGoThroughTheDeviceNamespace) {
    EXPECT_EQ(comkit::devicePathFor("COM9"), "COM9");
    EXPECT_EQ(comkit::devicePathFor("COM10"), "\\\\.\\COM10");
    EXPECT_EQ(comkit::devicePathFor(""), "");
    // A target a run was pinned to is opened as it is.
    EXPECT_EQ(comkit::devicePathFor("sim:forte"), "sim:forte");
    EXPECT_EQ(comkit::devicePathFor("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(comkit::devicePathFor("rfc2217://127.0.0.1:2000"), "rfc2217://127.0.0.1:2000");
    // A name given with the prefix is not prefixed a second time.
    EXPECT_EQ(comkit::devicePathFor("\\\\.\\COM5"), "\\\\.\\COM5");
    EXPECT_EQ(comkit::devicePathFor("\\\\.\\sim:forte"), "\\\\.\\sim:forte");
}

}  // namespace
