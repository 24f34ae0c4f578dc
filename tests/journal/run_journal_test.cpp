// The run journal on disk: whole records that read back, which runs are open, the
// rewrite that bounds its size, appends from several threads and processes, and
// where the user's journal is.
#include "journal/run_journal.h"

#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using journal::Record;
using journal::RunJournal;

namespace {

Record Step(const std::string& run, const std::string& state, const std::string& serial = "QVF0012345",
            const std::string& port = "COM7") {
    Record r;
    r.run = run;
    r.time = "2026-12-15T10:31:05+01:00";
    r.state = state;
    r.version = "1.0.0";
    r.port = port;
    r.target = "/dev/ttyUSB-" + port;
    r.model = "Quillon Forte";
    r.serial = serial;
    r.image = "/work/Image/Forte/QVF-2.mbl";
    r.imageSha256 = std::string(64, 'a');
    return r;
}

Record Ended(const std::string& run, const std::string& status, bool erased, const std::string& serial = "QVF0012345",
             const std::string& port = "COM7") {
    Record r = Step(run, "ended", serial, port);
    r.status = status;
    r.erased = erased;
    return r;
}

std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> OpenNames(const std::vector<journal::OpenRun>& open) {
    std::vector<std::string> names;
    for (const auto& run : open) names.push_back(run.began.run);
    return names;
}

class RunJournalTest : public ::testing::Test {
protected:
    test_support::Sandbox sandbox_{"journal"};
    // A folder that does not exist yet: the first append makes it.
    const fs::path file_ = sandbox_.root() / "state" / "quillon-upgrade" / "journal";
};

TEST_F(RunJournalTest, RecordsAreWholeLinesThatReadBackAsWritten) {
    const RunJournal runs(file_.string());
    Record odd = Step("r1", "erasing");
    odd.image = "C:\\Bilder\\\"neu\"\nQVF-\xC3\xA9t\xC3\xA9.mbl";  // a backslash, quotes, a line feed, UTF-8
    std::string reason;
    ASSERT_TRUE(runs.Append(odd, reason)) << reason;
    ASSERT_TRUE(runs.Append(Ended("r1", "verify-failed", true), reason)) << reason;

    const std::vector<std::string> lines = LinesOf(Text(file_));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("{\"run\":\"r1\",\"time\":\"2026-12-15T10:31:05+01:00\",\"state\":\"erasing\"", 0), 0u)
        << lines[0];
    const auto back = journal::ParseRecordLine(lines[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image, odd.image);
    EXPECT_EQ(back->serial, "QVF0012345");
    EXPECT_EQ(back->target, "/dev/ttyUSB-COM7");
    EXPECT_EQ(back->imageSha256, std::string(64, 'a'));
    const auto ended = journal::ParseRecordLine(lines[1]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, "verify-failed");
    EXPECT_TRUE(ended->erased);
}

TEST_F(RunJournalTest, AnAppendThatCannotReachTheDiskSaysWhy) {
    sandbox_.write("blocker", "a file where the folder should be");
    const RunJournal runs((sandbox_.root() / "blocker" / "journal").string());
    std::string reason;
    EXPECT_FALSE(runs.Append(Step("r1", "erasing"), reason));
    EXPECT_NE(reason.find("blocker"), std::string::npos) << reason;
}

struct OpenCase {
    const char* name;
    std::vector<Record> records;
    std::string tail;                // raw text after the records
    std::vector<std::string> open;   // the open runs' names, oldest first
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenRunsTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenRunsTest, FindsTheRunsThatLeftAnInterfaceErased) {
    std::string text;
    for (const Record& r : GetParam().records) text += journal::RecordLine(r) + "\n";
    text += GetParam().tail;
    EXPECT_EQ(OpenNames(journal::FindOpenRuns(text)), GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, OpenRunsTest,
    ::testing::Values(
        OpenCase{"NeverEnded", {Step("a", "erasing"), Step("a", "erased"), Step("a", "programmed")}, "", {"a"}},
        OpenCase{"Succeeded", {Step("a", "erasing"), Step("a", "serial-written"), Ended("a", "succeeded", true)}, "", {}},
        OpenCase{"EndedErased", {Step("a", "erasing"), Ended("a", "verify-failed", true)}, "", {"a"}},
        OpenCase{"EndedWithNothingErased", {Step("a", "erasing"), Ended("a", "loader-silent", false)}, "", {}},
        OpenCase{"LaterSuccessWithTheSameSerialElsewhere",
                 {Step("a", "erasing"), Step("b", "erasing", "QVF0012345", "COM9"),
                  Ended("b", "succeeded", true, "QVF0012345", "COM9")},
                 "",
                 {}},
        OpenCase{"LaterSuccessOnTheSameTarget",
                 {Step("a", "erasing"), Step("b", "erasing", "QVX0000000"),
                  Ended("b", "succeeded", true, "QVX0000000")},
                 "",
                 {}},
        OpenCase{"SuccessOfAnotherInterface",
                 {Step("a", "erasing"), Step("b", "erasing", "QVF0099999", "COM9"),
                  Ended("b", "succeeded", true, "QVF0099999", "COM9")},
                 "",
                 {"a"}},
        OpenCase{"SuccessBeforeTheInterruptionDoesNotCloseIt",
                 {Step("b", "erasing"), Ended("b", "succeeded", true), Step("a", "erasing")},
                 "",
                 {"a"}},
        OpenCase{"ALineCutShortAndForeignTextArePassedOver",
                 {Step("a", "erasing")},
                 "not json\n{\"run\":\"z\",\"state\":\"erasing\"\n{\"run\":\"a\",\"state\":\"ended\",\"status\":\"succ",
                 {"a"}},
        OpenCase{"TwoOpenRunsOldestFirst",
                 {Step("a", "erasing"), Step("b", "erasing", "QVT0000001", "COM3")},
                 "",
                 {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunJournalTest, LatestOpenRunOnAPortMatchesItsNameOrTarget) {
    const RunJournal runs(file_.string());
    std::string reason;
    ASSERT_TRUE(runs.Append(Step("old", "erasing", "QVF0000001"), reason));
    ASSERT_TRUE(runs.Append(Step("new", "erasing", "QVF0000002"), reason));
    ASSERT_TRUE(runs.Append(Step("other", "erasing", "QVF0000003", "COM9"), reason));
    EXPECT_EQ(runs.LatestOpenRunOn("COM7")->began.serial, "QVF0000002");
    EXPECT_EQ(runs.LatestOpenRunOn("COM4", "/dev/ttyUSB-COM9")->began.serial, "QVF0000003");
    EXPECT_FALSE(runs.LatestOpenRunOn("COM4"));
    EXPECT_TRUE(RunJournal((sandbox_.root() / "none").string()).OpenRuns().empty());
}

TEST_F(RunJournalTest, StaysBoundedKeepingOpenRunsAndRecentOnes) {
    constexpr std::size_t kLimit = 8 * 1024;
    const RunJournal runs(file_.string(), kLimit);
    std::string reason;
    ASSERT_TRUE(runs.Append(Step("kept-open", "erasing", "QVF0000042", "COM42"), reason));
    for (int i = 0; i < 120; ++i) {
        const std::string run = "done-" + std::to_string(i);
        const std::string port = "COM" + std::to_string(100 + i);
        ASSERT_TRUE(runs.Append(Step(run, "erasing", "QVF1" + std::to_string(100000 + i), port), reason));
        ASSERT_TRUE(runs.Append(Ended(run, "succeeded", true, "QVF1" + std::to_string(100000 + i), port), reason));
    }
    EXPECT_LE(fs::file_size(file_), kLimit + 1024);
    EXPECT_EQ(OpenNames(runs.OpenRuns()), std::vector<std::string>{"kept-open"});
    const std::string text = Text(file_);
    EXPECT_NE(text.find("\"run\":\"done-119\""), std::string::npos);
    EXPECT_EQ(text.find("\"run\":\"done-0\""), std::string::npos);
    for (const std::string& line : LinesOf(text)) EXPECT_TRUE(journal::ParseRecordLine(line)) << line;
}

// Writers that each leave every fifth run open among closed ones, with a limit small
// enough that rewrites run while the others append: a record appended during a
// rewrite must not be lost.
void Write(const fs::path& file, const std::string& who, int runs) {
    const RunJournal journal(file.string(), 4 * 1024);
    std::string reason;
    for (int i = 0; i < runs; ++i) {
        const std::string run = who + "-" + std::to_string(i);
        const std::string port = "PORT-" + run;
        if (!journal.Append(Step(run, "erasing", "QVS" + run, port), reason)) ADD_FAILURE() << run << ": " << reason;
        if (i % 5 != 0 && !journal.Append(Ended(run, "succeeded", true, "QVS" + run, port), reason))
            ADD_FAILURE() << run << ": " << reason;
    }
}

void ExpectWholeAndOpen(const fs::path& file, const std::vector<std::string>& writers, int runs) {
    const std::string text = Text(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : LinesOf(text)) EXPECT_TRUE(journal::ParseRecordLine(line)) << line;
    std::vector<std::string> expected;
    for (const auto& w : writers) {
        for (int i = 0; i < runs; i += 5) expected.push_back(w + "-" + std::to_string(i));
    }
    std::vector<std::string> open = OpenNames(RunJournal(file.string()).OpenRuns());
    std::sort(open.begin(), open.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(open, expected);
}

TEST_F(RunJournalTest, ThreadsAppendWholeRecordsAndLoseNoOpenRun) {
    std::vector<std::thread> threads;
    for (const char* who : {"t1", "t2", "t3", "t4"}) threads.emplace_back(Write, file_, who, 40);
    for (auto& t : threads) t.join();
    ExpectWholeAndOpen(file_, {"t1", "t2", "t3", "t4"}, 40);
}

#ifndef _WIN32
TEST_F(RunJournalTest, ProcessesAppendWholeRecordsAndLoseNoOpenRun) {
    fs::create_directories(file_.parent_path());
    test_support::ChildProcess first, second;
    ASSERT_TRUE(first.start([&] { Write(file_, "p1", 60); return 0; }));
    ASSERT_TRUE(second.start([&] { Write(file_, "p2", 60); return 0; }));
    EXPECT_EQ(first.waitExitStatus(), 0);
    EXPECT_EQ(second.waitExitStatus(), 0);
    ExpectWholeAndOpen(file_, {"p1", "p2"}, 60);
}

TEST(RunJournalPath, FollowsTheStateFolderUnlessSetOutright) {
    test_support::Sandbox sandbox("journal-path");
    sandbox.env().unset("QUILLON_JOURNAL");
    sandbox.env().set("HOME", "/home/tech");
    sandbox.env().set("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(RunJournal::DefaultPath(), "/var/state/quillon-upgrade/journal");
    sandbox.env().set("XDG_STATE_HOME", "relative/state");  // not absolute: not taken
    EXPECT_EQ(RunJournal::DefaultPath(), "/home/tech/.local/state/quillon-upgrade/journal");
    sandbox.env().unset("XDG_STATE_HOME");
    EXPECT_EQ(RunJournal::DefaultPath(), "/home/tech/.local/state/quillon-upgrade/journal");
    sandbox.env().set("QUILLON_JOURNAL", "/tmp/elsewhere/journal");
    EXPECT_EQ(RunJournal::DefaultPath(), "/tmp/elsewhere/journal");
}
#endif

TEST(RunJournalTime, RecordTimesCarryTheirOffsetAndShowToTheMinute) {
    const std::string now = journal::LocalTimeNow();
    ASSERT_EQ(now.size(), 25u) << now;
    EXPECT_EQ(now[10], 'T');
    EXPECT_TRUE(now[19] == '+' || now[19] == '-') << now;
    EXPECT_EQ(journal::ShownTime("2026-12-15T10:31:05+01:00"), "2026-12-15 10:31");
    EXPECT_NE(journal::NewRunId(), journal::NewRunId());
}

}  // namespace
