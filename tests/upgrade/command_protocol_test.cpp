// The firmware command protocol over a scripted port: line reading, payload cutting,
// model and serial checks, opening and the serial write; and the queries over a slow
// link in front of the simulated interface.
#include "upgrade/command_protocol.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/slow_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using fake::ReplyPiece;
using upgrade::Evaluation;
using upgrade::ReplyOutcome;

namespace {

// Drives the upgrade command functions against two kinds of port: a scripted one that answers a
// given command with given pieces of text, and the simulated interface behind a link with an
// adjustable delay. Both fixtures install a scaled clock, so the protocol's pauses run shorter
// than asked for. A test opens the channel first; then Ask sends a command and gathers the
// payloads through the callback of ReadReplyLines. TearDown closes a handle the test left open.
// The checks of model names and serial numbers work on plain strings and need no port.
class CommandProtocolTest : public ::testing::Test {
protected:
    // Polls of 2 ms instead of 10: a 100 ms window, ample for the reader thread.
    platform::ScaledClock clock_{0.2};
    // Members are destroyed in reverse order, so the clock outlives this object, which refers to
    // it, and both outlive the port and serial_ declared below.
    platform::ScopedClock useClock_{clock_};
    std::shared_ptr<fake::FakeLine> port_ = fake::FakeLine::attach("dev");
    CMySerial serial_;

    void TearDown() override {
        // A test may end with the port open, closed or not opened at all, for instance after a
        // failed ASSERT, so the handle is checked first.
        if (serial_.portHandle) serial_.ClosePort();
    }

    // Sends `command` on an open channel and reads the answer, collecting payloads.
    ReplyOutcome Ask(const std::string& command, std::vector<std::string>& payloads,
                     std::string& text, Evaluation verdict = Evaluation::Continue) {
        upgrade::SendCommand(serial_, command);
        return upgrade::ReadReplyLines(
            serial_, text,
            [&](const std::string& p) {
                // Recorded before the verdict is returned, so a line that ends the procedure is
                // still among the payloads.
                payloads.push_back(p);
                return verdict;
            },
            0);
    }
};

struct ReplyCase {
    // Becomes part of the gtest name: letters, digits and underscores only, and unique within the
    // suite.
    const char* name;
    std::vector<ReplyPiece> pieces;
    ReplyOutcome outcome;
    std::vector<std::string> payloads;
    // What the text argument holds after the call. It counts for silent answers too: "#Quillon"
    // without a line feed gives no payload but stays in the text.
    std::string finalText;
};

// gtest finds this by argument lookup and prints the case's name in its messages instead of the
// bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyLinesTest : public CommandProtocolTest,
                       public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyLinesTest, ReadsAndCutsLines) {
    const ReplyCase& c = GetParam();
    port_->answer("S{10,3}", c.pieces);
    ASSERT_TRUE(upgrade::OpenCommandLink(serial_, nullptr, "fake:dev"));
    std::vector<std::string> payloads;
    // Not empty on purpose: the case without a byte expects "", which holds only if the call
    // clears what was there before.
    std::string text = "stale";
    EXPECT_EQ(Ask("S{10,3}", payloads, text), c.outcome);
    EXPECT_EQ(payloads, c.payloads);
    EXPECT_EQ(text, c.finalText);
}

const std::string k200(200, 'x');

// A payload is the line without its first character and its last three: "#Quillon Forte\r;\n"
// gives "Quillon Forte", and "ab\n" is too short to leave anything. The cut text stays in the
// buffer and the next bytes go behind it. With "#A\r;\n#B\r;\n" the first line leaves "A", the
// buffer grows to "A#B\r;\n", and the next cut takes away the "A" instead of the "#", which gives
// "#B". In the last case the line feed is character 201, beyond the 128 the text can hold, so no
// line ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLinesTest,
    ::testing::Values(
        ReplyCase{"framed_model", {{0ms, "#Quillon Forte\r;\n"}}, ReplyOutcome::Answered,
                  {"Quillon Forte"}, "Quillon Forte"},
        ReplyCase{"three_characters_give_empty_payload", {{0ms, "ab\n"}}, ReplyOutcome::Answered,
                  {""}, ""},
        ReplyCase{"line_feed_as_first_or_second_character_does_not_end_a_line",
                  {{0ms, "\n\nABCD\r;\n"}}, ReplyOutcome::Answered, {"\nABCD"}, "\nABCD"},
        ReplyCase{"answer_in_pieces_is_assembled_across_polls",
                  {{0ms, "#Quil"}, {15ms, "lon Te"}, {15ms, "nor\r;\n"}}, ReplyOutcome::Answered,
                  {"Quillon Tenor"}, "Quillon Tenor"},
        ReplyCase{"bytes_after_a_line_are_appended_to_its_payload",
                  {{0ms, "#A\r;\n#B\r;\n"}}, ReplyOutcome::Answered, {"A", "#B"}, "#B"},
        ReplyCase{"no_line_feed_is_silent", {{0ms, "#Quillon"}}, ReplyOutcome::Silent, {},
                  "#Quillon"},
        ReplyCase{"no_byte_is_silent", {}, ReplyOutcome::Silent, {}, ""},
        ReplyCase{"text_stops_at_128_characters", {{0ms, k200 + "\n"}}, ReplyOutcome::Silent, {},
                  std::string(128, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandProtocolTest, EvaluationCanEndTheProcedureAtOnce) {
    // Both lines come in one piece, so the second is there to be read; the verdict on the first
    // must keep it from being evaluated.
    port_->answer("S{10,3}", {{0ms, "#Quillon Tenor\r;\n#X\r;\n"}});
    ASSERT_TRUE(upgrade::OpenCommandLink(serial_, nullptr, "fake:dev"));
    std::vector<std::string> payloads;
    std::string text;
    EXPECT_EQ(Ask("S{10,3}", payloads, text, Evaluation::EndProcedure), ReplyOutcome::Ended);
    EXPECT_EQ(payloads, std::vector<std::string>{"Quillon Tenor"});
}

TEST_F(CommandProtocolTest, OpeningSettlesForTwoSecondsAndSendsNothing) {
    // The clock adds up pauses as they were asked for, before scaling, so the bounds below are in
    // unshortened milliseconds.
    const uint64_t before = clock_.requestedMs();
    ASSERT_TRUE(upgrade::OpenCommandLink(serial_, nullptr, "fake:dev"));
    // The settling pauses, and the reader thread's own 1 ms pauses beside them.
    EXPECT_GE(clock_.requestedMs() - before, 2000u);
    EXPECT_LT(clock_.requestedMs() - before, 2400u);
    EXPECT_EQ(port_->writtenText(), "");
}

TEST_F(CommandProtocolTest, PortThatCannotOpenFailsWithoutSending) {
    port_->failOpen = true;
    EXPECT_FALSE(upgrade::OpenCommandLink(serial_, nullptr, "fake:dev"));
    EXPECT_EQ(port_->writtenText(), "");
}

TEST_F(CommandProtocolTest, SerialWriteSendsExactlyTheCommand) {
    // The answer is tied to the closing brace alone; the exact command is checked by the written
    // text below.
    port_->answer("}", {{0ms, "#OK\r;\n"}});
    ASSERT_TRUE(upgrade::WriteSerialNumber(serial_, "fake:dev", upgrade::kDefaultSerial));
    EXPECT_EQ(port_->writtenText(), "S{10,w,QVX0000000}");
    // Seven characters of "S{10,w,", ten of the serial number and the closing brace.
    EXPECT_EQ(port_->writtenText().size(), 18u);
    EXPECT_FALSE(serial_.IsExist()) << "the answer to the serial write is dropped unread";
}

TEST_F(CommandProtocolTest, SerialWriteOnAPortThatCannotOpenSendsNothing) {
    port_->failOpen = true;
    EXPECT_FALSE(upgrade::WriteSerialNumber(serial_, "fake:dev", "QVF0012345"));
    EXPECT_EQ(port_->writtenText(), "");
}

TEST_F(CommandProtocolTest, SerialWriteRefusesWhatIsNoSerialNumber) {
    // Put into the command unchecked, this text would close it early and start a second serial
    // write. The port could open here, so the empty output shows that the check comes before any
    // sending.
    EXPECT_FALSE(upgrade::WriteSerialNumber(serial_, "fake:dev", "QVF0012345}S{10,w,QVX9999999"));
    EXPECT_FALSE(upgrade::WriteSerialNumber(serial_, "fake:dev", ""));
    EXPECT_EQ(port_->writtenText(), "");
}

TEST(ModelClassification, MatchesWholeNamesCaseSensitively) {
    struct Case {
        const char* payload;
        const char* kind;
        int model;
    };
    const Case cases[] = {
        {"Quillon Forte", "Quillon Forte", 3},
        {"Quillon Tenor", "Quillon Tenor", 1},
        {"Quillon Tenor 2 Logger", "Quillon Tenor 2 Logger", 2},
        {"quillon forte", "Unknown", 0},
        {"Quillon Forte ", "Unknown", 0},
        {"", "Unknown", 0},
    };
    for (const Case& c : cases) {
        const auto m = upgrade::ClassifyModel(c.payload);
        EXPECT_EQ(m.kindText, c.kind) << c.payload;
        EXPECT_EQ(m.model, c.model) << c.payload;
    }
    // The model code selects the folder and file pattern of the images; 0, the unknown model, gets
    // a pattern that fits any .mbl name.
    EXPECT_EQ(upgrade::ModelInfoForCode(2).imagePattern, "QVT*.mbl");
    EXPECT_EQ(upgrade::ModelInfoForCode(3).imageFolder, "Image/Forte/");
    EXPECT_EQ(upgrade::ModelInfoForCode(0).imagePattern, "*.mbl");
}

TEST(SerialCheck, TakesExactlyTheFormOfASerialNumber) {
    struct Case {
        const char* payload;
        bool valid;
    };
    // The accepted form has ten characters: "QV", a third one that is printable but no blank,
    // comma or brace, and seven digits. The \xC3 literal is split in two because a hex escape
    // would otherwise swallow the digits after it.
    const Case cases[] = {
        {"QVX0000000", true},
        {"QVX9876543", true},
        {"QVF0012345", true},
        {"QV#0012345", true},            // any printable third character
        {"QVF0012345AB", false},         // trailing noise is no part of a number
        {"QVF0012345}S{10,w,QVX9999999", false},  // a command smuggled in
        {"QV{0012345", false},           // the command delimiters
        {"QV}0012345", false},
        {"QV,0012345", false},
        {"QV 0012345", false},           // blank and control characters
        {"QV\t0012345", false},
        {"QV\xC3" "0012345", false},     // outside printable ASCII
        {"QVF0012345\r", false},
        {"QVX000000", false},            // nine characters
        {"qvX0000000", false},           // lower-case letters
        {"QV", false},
        {"QVX00000a0", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(upgrade::IsValidSerial(c.payload), c.valid) << c.payload;
}

// The simulated interface behind a slow link that delivers its answers late; the
// pauses shortened twenty-fold, as in the worker's tests.
class SlowCommandLink : public ::testing::Test {
protected:
    void TearDown() override {
        if (serial_.portHandle) serial_.ClosePort();
    }

    // Sends `command` and reads its answer; the payloads of the lines read.
    std::vector<std::string> Ask(std::string_view command, ReplyOutcome expected = ReplyOutcome::Answered) {
        std::vector<std::string> payloads;
        std::string text;
        upgrade::SendCommand(serial_, command);
        // The outcome is checked here so that a test can compare the payloads in one expression.
        // It has to be EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(upgrade::ReadReplyLines(
                      serial_, text,
                      [&](const std::string& p) {
                          payloads.push_back(p);
                          return Evaluation::Continue;
                      },
                      0),
                  expected)
            << command;
        return payloads;
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    sim::ScopedSim device_{"slowcommands", std::make_shared<sim::QuillonSim>(sim::Config{})};
    // Must be declared after device_, whose port name is its target. It starts without delay; each
    // test sets its own.
    std::shared_ptr<test_support::SlowLink> link_ =
        test_support::SlowLink::attach("slowcommands", device_.portName(), 0ms);
    CMySerial serial_;
};

TEST_F(SlowCommandLink, ModelAndSerialAreReadWhateverTheDelay) {
    for (const int delayMs : {90, 150, 500}) {
        SCOPED_TRACE(delayMs);
        link_->setDelay(std::chrono::milliseconds(delayMs));
        ASSERT_TRUE(upgrade::OpenCommandLink(serial_, nullptr, link_->portName()));
        EXPECT_EQ(Ask(upgrade::kModelQuery), std::vector<std::string>{"Quillon Forte"});
        EXPECT_EQ(Ask(upgrade::kSerialQuery), std::vector<std::string>{"QVF0012345"});
        // Only a lower bound: the link holds the answer back for the whole delay, and scheduling
        // can add to that but not shorten it.
        EXPECT_GE(upgrade::MeasuredRoundTripMs(serial_), static_cast<uint32_t>(delayMs));
        serial_.ClosePort();
    }
}

TEST_F(SlowCommandLink, AnswersAreAwaitedLongerOnceTheLinkProvedSlow) {
    // 700 ms measured: an answer 1100 ms late is still taken as the answer.
    link_->setDelay(700ms);
    ASSERT_TRUE(upgrade::OpenCommandLink(serial_, nullptr, link_->portName()));
    EXPECT_EQ(Ask(upgrade::kModelQuery), std::vector<std::string>{"Quillon Forte"});
    // Raised after the first answer and without reopening the port, so the wait for the second
    // answer can rest only on what the 700 ms link showed.
    link_->setDelay(1100ms);
    EXPECT_EQ(Ask(upgrade::kSerialQuery), std::vector<std::string>{"QVF0012345"});
}

TEST_F(SlowCommandLink, TheSerialWriteAnswerIsNotReadForTheNextQuery) {
    link_->setDelay(300ms);
    ASSERT_TRUE(upgrade::OpenCommandLink(serial_, nullptr, link_->portName()));
    EXPECT_EQ(Ask(upgrade::kSerialQuery), std::vector<std::string>{"QVF0012345"});
    // WriteSerialNumber takes a port name and opens the port itself, so the channel is given up
    // first. It leaves the port open, and the next query goes out on it while the answer to the
    // write may still be on the way.
    serial_.ClosePort();
    ASSERT_TRUE(upgrade::WriteSerialNumber(serial_, link_->portName(), "QVF0099999"));
    EXPECT_EQ(Ask(upgrade::kSerialQuery), std::vector<std::string>{"QVF0099999"});
    // Asks the simulated interface directly, so the stored number is confirmed without relying on
    // an answer through the link.
    EXPECT_EQ(device_->storedSerial(), "QVF0099999");
}

}  // namespace
