// The line model: wire times, and what a receiver in one format reads from bytes
// sent in another (hand-checked cases of the bit-level receiver).
#include "sim/wire_format.h"

#include <gtest/gtest.h>

namespace {

using sim::WireFormat;
using platform::Parity;
using platform::StopBits;

constexpr WireFormat k9600N{9600, 8, Parity::None, StopBits::One};
constexpr WireFormat k19200N{19200, 8, Parity::None, StopBits::One};

TEST(SimWireFormat, ByteTimesAndNames) {
    EXPECT_EQ(sim::kLoaderFormat.byteTimeNs(), 11ull * 1'000'000'000ull / 9600);
    EXPECT_EQ(sim::kFirmwareFormat.byteTimeNs(), 10ull * 1'000'000'000ull / 115200);
    EXPECT_EQ(sim::kLoaderFormat.toString(), "9600 8E1");
    EXPECT_EQ((WireFormat{4800, 7, Parity::Odd, StopBits::Two}).toString(), "4800 7O2");
}

TEST(SimReceiveBurst, SameFormatPassesBytesWithTheirWireTimes) {
    const auto r = sim::receiveBurst({0x00, 0xFF, 0x80}, sim::kLoaderFormat, sim::kLoaderFormat);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].value, 0xFF);
    EXPECT_EQ(r[2].endNs, 3 * sim::kLoaderFormat.byteTimeNs());
    EXPECT_FALSE(r[0].error || r[1].error || r[2].error);
}

struct GarbleCase {
    const char* name;
    std::vector<uint8_t> sent;
    WireFormat tx, rx;
    std::vector<uint8_t> values;
    std::vector<bool> errors;
};

class SimGarble : public ::testing::TestWithParam<GarbleCase> {};

TEST_P(SimGarble, ReceiverSamplesTheSendersWaveform) {
    const auto& c = GetParam();
    const auto r = sim::receiveBurst(c.sent, c.tx, c.rx);
    std::vector<uint8_t> values;
    std::vector<bool> errors;
    for (const auto& b : r) {
        values.push_back(b.value);
        errors.push_back(b.error);
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimGarble,
    ::testing::Values(
        // Nine low bits at 9600 read at twice the speed: zeros and a low stop bit.
        GarbleCase{"ZeroAtHalfSpeed", {0x00}, k9600N, k19200N, {0x00}, {true}},
        // The start bit covers data bit 0 of the faster receiver.
        GarbleCase{"OnesAtHalfSpeed", {0xFF}, k9600N, k19200N, {0xFE}, {false}},
        // Two fast characters become one slow one: its data bit 3 samples the
        // first character's stop bit, its stop bit the second's.
        GarbleCase{"DoubleSpeedIntoSlowReceiver", {0x00, 0x00}, k19200N, k9600N, {0x08}, {false}},
        // The parity bit of 8E1 is seen where 8N1 expects the stop bit.
        GarbleCase{"EvenParityZeroReadAs8N1", {0x00}, sim::kLoaderFormat, k9600N, {0x00}, {true}},
        GarbleCase{"EvenParityOneBitReadAs8N1", {0x01}, sim::kLoaderFormat, k9600N, {0x01}, {false}},
        // ...and 8N1's stop bit where 8E1 expects parity.
        GarbleCase{"NoParityReadAs8E1", {0x03}, k9600N, sim::kLoaderFormat, {0x03}, {true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimReceiveBurst, LoaderAnswerReadAtFirmwareSpeedIsDeterministicGarbage) {
    const auto a = sim::receiveBurst({0x90}, sim::kLoaderFormat, sim::kFirmwareFormat);
    const auto b = sim::receiveBurst({0x90}, sim::kLoaderFormat, sim::kFirmwareFormat);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    bool anyError = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].value, b[i].value);
        EXPECT_NE(a[i].value, 0x90);
        anyError = anyError || a[i].error;
    }
    EXPECT_TRUE(anyError);
}

}  // namespace
