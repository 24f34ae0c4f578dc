// A session's runs in the run journal, against the simulated interface: each step of
// a run recorded with the session's fields, a run stopped after the erase left open
// with its serial number, and a journal that cannot be written stopping the run
// before anything is erased.  Built once per program flavour.
#include "journal/journal_session.h"

#include "journal/sha256.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"
#include "tests/upgrade/recording_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using upgrade::RunOutcome;

namespace {

// The name of the simulated device that sim_ registers as "journal". The records must carry it as
// port and also as target, even in the first test, which leaves m_strPortTarget unset.
const std::string kPort = "sim:journal";
// The serial number the simulator holds from the start: no test sets it, and the last one finds it
// still stored when nothing was erased.
const std::string kSerial = "QVF0012345";

// A line that does not parse fails the test but is skipped, so the later lines are still read. A
// missing file gives an empty list.
std::vector<journal::Record> RecordsIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<journal::Record> records;
    for (std::string line; std::getline(in, line);) {
        const auto r = journal::ParseRecordLine(line);
        EXPECT_TRUE(r) << line;
        if (r) records.push_back(*r);
    }
    return records;
}

// Member order matters: work_ and file_ are built from sandbox_, and session_ refers to view_. As
// session_ is declared last, it is destroyed first, while the view, the simulator and the clock
// still exist.
class JournalSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        const std::string image = sim::buildTiTxt(sim::patternImage(0x4000, 1500, 5));
        imageSha_ = journal::Sha256Hex(image);
        // Binary mode keeps the file byte for byte equal to the hashed string; translated line
        // ends would change the SHA-256. The temporary stream closes at the end of the statement,
        // so file_size below sees the whole image.
        std::ofstream(work_ / "QVF-image.mbl", std::ios::binary) << image;
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT");
        session_.m_strWorkDir = work_.string() + "/";
        session_.m_strPatchPath = (work_ / "PATCH.TXT").string();
        session_.m_strImagePath = (work_ / "QVF-image.mbl").string();
        session_.m_nImageLength = static_cast<int>(fs::file_size(session_.m_strImagePath));
        // The flag and the port field filled below follow the same flavour: 1 with comboPort for
        // the ANSI build, 0 with editPort otherwise.
        session_.m_bWin9x = flavour::kAnsiBuild ? 1 : 0;
        session_.m_bVerify = 1;
        (flavour::kAnsiBuild ? view_.comboPort : view_.editPort) = kPort;
        view_.kind = sim::Config{}.model;
    }

    // Runs before the members are destroyed, so a port left open is closed while the simulated
    // device still exists.
    void TearDown() override {
        if (session_.m_serial.portHandle) session_.m_serial.ClosePort();
    }

    // The journal is attached before the run starts, and the worker is joined before the outcome
    // is read, so the tests see a finished run and a complete file.
    RunOutcome Run(const fs::path& journalFile) {
        journal::KeepRunJournal(session_, std::make_shared<journal::RunJournal>(journalFile.string()));
        upgrade::OnUpgrade(session_);
        session_.JoinWorker();
        return session_.m_lastOutcome;
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    sim::ScopedSim sim_{"journal", std::make_shared<sim::QuillonSim>()};
    test_support::Sandbox sandbox_{"journal-session"};
    const fs::path work_ = sandbox_.root();
    const fs::path file_ = work_ / "state" / "journal";
    std::string imageSha_;
    testing_support::RecordingView view_;
    // The text lookup returns the key itself, so no catalog is needed.
    upgrade::WizardSession session_{view_, [](int, int, const char* key) { return std::string(key); }};
};

TEST_F(JournalSessionTest, RecordsEachStepOfARunWithTheSessionsFields) {
    ASSERT_EQ(Run(file_), RunOutcome::Succeeded);
    const auto records = RecordsIn(file_);
    std::vector<std::string> states;
    for (const auto& r : records) states.push_back(r.state);
    EXPECT_EQ(states, (std::vector<std::string>{"erasing", "erased", "programmed", "verified", "serial-written",
                                                "ended"}));
    for (const auto& r : records) {
        EXPECT_EQ(r.run, records.front().run);
        EXPECT_EQ(r.port, kPort);
        EXPECT_EQ(r.target, kPort);
        EXPECT_EQ(r.model, sim::Config{}.model);
        EXPECT_EQ(r.serial, kSerial);
        EXPECT_EQ(r.image, session_.m_strImagePath);
        EXPECT_EQ(r.imageSha256, imageSha_);
        EXPECT_EQ(r.version, journal::ProgramVersion());
    }
    EXPECT_EQ(records.back().status, "succeeded");
    // A new RunJournal on the same path judges the run by what is in the file, not by the state of
    // the object that wrote it.
    EXPECT_TRUE(journal::RunJournal(file_.string()).OpenRuns().empty());
}

TEST_F(JournalSessionTest, ARunStoppedAfterTheEraseStaysOpenWithItsSerialNumber) {
    sim::Faults f;
    f.refusePassword = true;
    sim_->setFaults(f);
    session_.m_strPortTarget = kPort;  // pinned: the record names both
    ASSERT_EQ(Run(file_), RunOutcome::PasswordFailed);
    const auto open = journal::RunJournal(file_.string()).OpenRuns();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].began.state, "erasing");
    EXPECT_EQ(open[0].began.serial, kSerial);
    EXPECT_EQ(open[0].last.status, "password-refused");
    EXPECT_TRUE(open[0].last.erased);
}

TEST_F(JournalSessionTest, AJournalThatCannotBeWrittenStopsTheRunBeforeTheErase) {
    // With a regular file named "blocker" in the way, no path below it can be created, so the
    // journal's first write fails.
    sandbox_.write("blocker", "a file where the journal's folder should be");
    ASSERT_EQ(Run(work_ / "blocker" / "journal"), RunOutcome::NotRecorded);
    EXPECT_NE(session_.m_strFailure.find("blocker"), std::string::npos) << session_.m_strFailure;
    EXPECT_EQ(sim_->massEraseCount(), 0u);
    EXPECT_EQ(sim_->storedSerial(), kSerial);
    EXPECT_TRUE(sim_->hasFirmware());
    EXPECT_FALSE(session_.m_bErased);
}

}  // namespace
