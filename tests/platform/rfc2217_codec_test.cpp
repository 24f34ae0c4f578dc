// The telnet and COM-PORT-OPTION wire format: what the client sends, and how the
// decoder takes what a server sends, whole and split at every byte.
#include "platform/comm/rfc2217_codec.h"

#include <gtest/gtest.h>

namespace {

namespace r = platform::rfc2217;
using r::Bytes;

// Holds all that one decoder gave for an input. The defaulted comparison takes in the text of
// `malformed` too, so a split run must end with the same message as the whole one, not merely fail
// as well.
struct Decoded {
    Bytes data, reply;
    std::vector<std::pair<uint8_t, uint32_t>> answers;  // command, value
    std::string malformed;
    bool comPortReady = false;
    bool operator==(const Decoded&) const = default;
};

// Feeds `in` to a single decoder in two pieces, so whatever state it is in at the cut has to
// survive between the calls. The default `splitAt` is clamped to the input's size: the first call
// then gets everything and the second gets zero bytes. Both calls share `out.data` and
// `out.reply`, so the decoder must append to them and not overwrite.
Decoded Decode(const Bytes& in, std::size_t splitAt = SIZE_MAX) {
    r::Decoder decoder;
    Decoded out;
    auto feed = [&](const uint8_t* p, std::size_t n) {
        std::vector<r::ComPortReply> answers;
        decoder.feed(p, n, out.data, out.reply, answers);
        for (auto& a : answers) out.answers.push_back({a.command, a.number()});
    };
    const std::size_t first = std::min(splitAt, in.size());
    feed(in.data(), first);
    feed(in.data() + first, in.size() - first);
    out.malformed = decoder.malformed();
    out.comPortReady = decoder.comPortReady();
    return out;
}

TEST(Rfc2217Encoding, DoublesEveryIacAndFramesTheRequests) {
    Bytes data;
    const uint8_t raw[] = {0x01, 0xFF, 0xFF, 0x02};
    r::appendData(data, raw, sizeof raw);
    EXPECT_EQ(data, (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));

    // Offers (251, WILL) and asks for (253, DO) options 0 and 3, but only offers 44. The server's
    // DO 44 is therefore the answer that makes the port ready.
    EXPECT_EQ(r::openingNegotiation(), (Bytes{255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}));
    // The rate goes out as four bytes, highest first: 115200 is 0x0001C200, hence 00 01 C2 00.
    EXPECT_EQ(r::setBaudRate(115200), (Bytes{255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240}));
    // A baud rate with a 0xFF byte in it: the value's 0xFF is doubled as well.
    EXPECT_EQ(r::setBaudRate(0x0000FF00), (Bytes{255, 250, 44, 1, 0, 0, 0xFF, 0xFF, 0, 255, 240}));
    EXPECT_EQ(r::setDataSize(8), (Bytes{255, 250, 44, 2, 8, 255, 240}));
    EXPECT_EQ(r::setParity(platform::Parity::Even), (Bytes{255, 250, 44, 3, 3, 255, 240}));
    EXPECT_EQ(r::setStopSize(platform::StopBits::Two), (Bytes{255, 250, 44, 4, 2, 255, 240}));
    EXPECT_EQ(r::setControl(r::kControlDtrOff), (Bytes{255, 250, 44, 5, 9, 255, 240}));
    EXPECT_EQ(r::purgeData(r::kPurgeBoth), (Bytes{255, 250, 44, 12, 3, 255, 240}));
}

// One input with what must come out of it. `malformed` says only whether there is a complaint; its
// wording is left open here.
struct DecodeCase {
    const char* what;
    Bytes in;
    Bytes data;
    Bytes reply;
    std::vector<std::pair<uint8_t, uint32_t>> answers;
    bool malformed = false;
    bool comPortReady = false;
};

std::vector<DecodeCase> Cases() {
    // An answer carries the request's command plus 100, so 101 answers the baud rate request 1.
    std::vector<DecodeCase> cases = {
        {"data with a doubled 0xFF", {1, 255, 255, 2}, {1, 255, 2}, {}, {}},
        {"NOP and GA in the data are dropped", {1, 255, 241, 2, 255, 249}, {1, 2}, {}, {}},
        {"answers to our own asks need no reply",
         {255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44}, {}, {}, {}, false, true},
        {"an option we do not do is refused", {255, 253, 1, 255, 251, 24}, {}, {255, 252, 1, 255, 254, 24}, {}},
        {"DONT COM-PORT leaves the port unusable", {255, 254, 44}, {}, {}, {}, false, false},
        {"a baud rate answer", {255, 250, 44, 101, 0, 1, 0xC2, 0, 255, 240}, {}, {}, {{101, 115200}}},
        {"a value with a doubled 0xFF", {255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240}, {}, {}, {{101, 0xFF00}}},
        {"modem state notices are handed on and data goes on",
         {7, 255, 250, 44, 107, 0x30, 255, 240, 8}, {7, 8}, {}, {{107, 0x30}}},
        {"another option's subnegotiation is dropped", {255, 250, 24, 1, 255, 240, 9}, {9}, {}, {}},
        {"an empty subnegotiation is dropped", {255, 250, 255, 240, 9}, {9}, {}, {}},
        {"a subnegotiation broken off by a command", {255, 250, 44, 101, 255, 253, 1, 5}, {5}, {255, 252, 1}, {},
         true},
    };
    // The excess is swallowed up to the closing 255, 240, so the 6 after it still arrives as data
    // although the stream is marked malformed.
    DecodeCase overlong{"an overlong subnegotiation", {255, 250, 44, 101}, {6}, {}, {}, true};
    overlong.in.insert(overlong.in.end(), 100, 0x41);
    overlong.in.insert(overlong.in.end(), {255, 240, 6});
    cases.push_back(overlong);
    DecodeCase endless{"endless option negotiation", {}, {}, {}, {}, true};
    // Fifty commands past the limit: each one up to it gets its refusal (255, 254, 1), those
    // beyond get no reply.
    for (std::size_t i = 0; i < r::kMaxOptionCommands + 50; ++i) endless.in.insert(endless.in.end(), {255, 251, 1});
    for (std::size_t i = 0; i < r::kMaxOptionCommands; ++i) endless.reply.insert(endless.reply.end(), {255, 254, 1});
    cases.push_back(endless);
    return cases;
}

TEST(Rfc2217Decoding, TakesEachCaseWholeAndSplitAtEveryByte) {
    for (const DecodeCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const Decoded whole = Decode(c.in);
        EXPECT_EQ(whole.data, c.data);
        EXPECT_EQ(whole.reply, c.reply);
        EXPECT_EQ(whole.answers, c.answers);
        EXPECT_EQ(!whole.malformed.empty(), c.malformed) << whole.malformed;
        EXPECT_EQ(whole.comPortReady, c.comPortReady);
        // Cuts at 0 and at the full size would only repeat the whole run. A ten-byte baud rate
        // answer is thus tried at nine cuts, including between the two bytes of a command.
        for (std::size_t at = 1; at < c.in.size(); ++at) {
            ASSERT_EQ(Decode(c.in, at), whole) << "split at " << at;
        }
    }
}

TEST(Rfc2217Decoding, AnOptionTurnedOffAfterItWasOnIsAnsweredOnce) {
    // DO BINARY (the answer to our WILL), then DONT BINARY: WONT once, then nothing
    // for a repeated DONT.
    const Decoded d = Decode({255, 253, 0, 255, 254, 0, 255, 254, 0});
    // The DO draws no reply because a fresh decoder already counts the opening offers as made.
    EXPECT_EQ(d.reply, (Bytes{255, 252, 0}));
    EXPECT_TRUE(d.malformed.empty());
}

}  // namespace
