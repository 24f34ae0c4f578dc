// Whole upgrade runs against the simulated interface, through a recording view:
// the status lines of a successful run, of recovery, of every failure ending and of
// the mended faults; the buttons after a failure; a retry; the serial number kept.
// Built twice: for the Unicode program and for the ANSI program.
#include "upgrade/image_selection.h"
#include "upgrade/upgrade_worker.h"

#include "platform/system/clock.h"
#include "platform/comm/comm.h"
#include "recording_view.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testing_support::RecordingView;
using upgrade::Button;
using upgrade::RunOutcome;

namespace {

// The part after "sim:" has to be the name under which MakeSession registers the simulated
// interface.
const std::string kPort = "sim:worker";

// The catalog of these tests: every text is its key; the failure lines of the loader
// steps show what the loader refused after it.
std::string TestCatalog(int, int, const char* key) {
    const std::string k = key;
    // These three lines take the reason of the failure through %s, so a test sees, for example,
    // "UpgradeList12: NAK (0xA0) for the mass erase"; a bare key would hide which step was
    // refused.
    return k == "UpgradeList12" || k == "UpgradeList13" || k == "UpgradeList14" ? k + ": %s" : k;
}
const std::string kSerial = "QVF0012345";
// Block addresses in the expected lines are counted from here, so 0x42D0 and 0x4123 below change
// with it.
constexpr uint16_t kImageStart = 0x4000;

// The lines of a run as the Unicode program shows them, turned into what this
// program shows: the ANSI program follows each line with an empty one, except
// UpgradeList9 (its extra line follows it directly) and UpgradeList18.
std::vector<std::string> Shown(std::vector<std::string> lines) {
    if (!flavour::kAnsiBuild) return lines;
    std::vector<std::string> out;
    // For the ANSI program {"UpgradeList1", "UpgradeList9", serial} becomes {"UpgradeList1", "",
    // "UpgradeList9", serial, ""}: the empty line that UpgradeList9 leaves out comes after the
    // serial number instead.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.push_back(lines[i]);
        if (lines[i] != "UpgradeList9" && lines[i] != "UpgradeList18") out.emplace_back();
    }
    return out;
}

// Holds one simulated interface, one view and one session, which MakeSession builds together.
// SetUp makes the default set; a test that needs another device configuration, or a fresh start
// for its next case, calls MakeSession again and so loses the faults, hooks and session fields it
// had set.
class WorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override { MakeSession({}); }

    void MakeSession(sim::Config config) {
        // The session goes first because it may still use the view and the port of the old
        // interface. The old ScopedSim goes before the new one is made: a plain assignment would
        // construct the second while the first still held the name "worker".
        session_.reset();
        sim_.reset();
        sim_ = std::make_unique<sim::ScopedSim>("worker", std::make_shared<sim::QuillonSim>(config));
        image_ = sim::patternImage(kImageStart, 3000, 7);
        std::ofstream(work_ / "QVF-image.mbl", std::ios::binary) << sim::buildTiTxt(image_);
        // MakeSession runs several times in the same directory within one test; without
        // overwrite_existing the second copy would throw.
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT",
                      fs::copy_options::overwrite_existing);
        // Safe to replace only because session_ was reset above: a session keeps using the view it
        // was given.
        view_ = std::make_unique<RecordingView>();
        session_ = std::make_unique<upgrade::WizardSession>(*view_, TestCatalog);
        session_->m_strWorkDir = work_.string() + "/";
        session_->m_strPatchPath = (work_ / "PATCH.TXT").string();
        session_->m_strImagePath = (work_ / "QVF-image.mbl").string();
        // The length is that of the text file, not the number of bytes that go into flash. The
        // steps are a whole-number division: a file of 9500 bytes gives 4.
        session_->m_nImageLength = static_cast<int>(fs::file_size(session_->m_strImagePath));
        session_->m_nProgressSteps = session_->m_nImageLength / 2000;
        session_->m_bWin9x = flavour::kAnsiBuild ? 1 : 0;
        (flavour::kAnsiBuild ? view_->comboPort : view_->editPort) = kPort;
        // Stands in for an earlier image selection: the run compares the model the interface
        // answers with this text, and the other_model case below shows what a difference leads to.
        view_->kind = config.model;
    }

    void TearDown() override {
        // A test that stopped halfway may leave the port open; it is closed while the session and
        // the simulated interface behind it still exist.
        if (session_ && session_->m_serial.portHandle) session_->m_serial.ClosePort();
        session_.reset();
        sim_.reset();
    }

    // Runs the whole procedure and waits for it. The outcome, the view's fields and the device may
    // be examined only after JoinWorker, since the worker thread writes them until then. The
    // history of timer starts is emptied first, so that its last entry belongs to this run.
    RunOutcome RunUpgrade() {
        view_->started.clear();
        upgrade::OnUpgrade(*session_);
        session_->JoinWorker();
        return session_->m_lastOutcome;
    }

    sim::QuillonSim& device() { return sim_->device(); }

    // Compares the device's memory with the blocks of image_, so a test that writes another image
    // file has to change image_ as well. Addresses outside the blocks are not looked at.
    bool ImageIsInFlash() {
        for (const auto& block : image_) {
            if (device().readMemory(block.address, block.bytes.size()) != block.bytes) return false;
        }
        return true;
    }

    // What a retry in the same dialog needs: not busy, Upgrade and Exit enabled, and neither a
    // loader object nor an open port left from the failed run.
    void ExpectIdleAfterFailure() {
        EXPECT_EQ(session_->m_bBusy.load(), 0);
        EXPECT_TRUE(view_->enabled(Button::Upgrade));
        EXPECT_TRUE(view_->enabled(Button::Exit));
        EXPECT_FALSE(session_->m_pBsl);
        EXPECT_FALSE(session_->m_serial.portHandle);
    }

    // Long pauses shortened twenty-fold; none under 2 ms, so that the answer polls
    // (50 of them) leave the reader thread 100 ms to deliver even on a busy machine.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::ScopedSim> sim_;
    test_support::TempDir workDir_{"worker"};
    // Initialised from workDir_, so it has to stay declared after it.
    const fs::path work_ = workDir_.path();
    std::vector<sim::ImageBlock> image_;
    std::unique_ptr<RecordingView> view_;
    // Declared last and so destroyed first, while the view, the directory and the interface it
    // works with still exist.
    std::unique_ptr<upgrade::WizardSession> session_;
};

TEST_F(WorkerTest, SuccessfulRunProgramsTheImageAndWritesTheSerialBack) {
    ASSERT_EQ(RunUpgrade(), RunOutcome::Succeeded);
    // The port name stands directly before the text of UpgradeList2 and UpgradeList17, and the
    // serial number is a line of its own after UpgradeList9.
    EXPECT_EQ(view_->lines, Shown({"UpgradeList1", kPort + "UpgradeList2", "UpgradeList3",
                                   "UpgradeList4", "UpgradeList7", "UpgradeList9", kSerial,
                                   "UpgradeList10", "UpgradeList15", "UpgradeList16",
                                   kPort + "UpgradeList17", "UpgradeList18"}));
    EXPECT_EQ(view_->messages, std::vector<std::string>{"prjProDlg4"});
    EXPECT_EQ(view_->serial, kSerial);
    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(device().storedSerial(), kSerial);
    EXPECT_EQ(device().mode(), sim::Mode::Firmware);
    EXPECT_EQ(device().massEraseCount(), 20u);
    // The dialog stays locked until the close timer ends it.
    EXPECT_EQ(session_->m_bBusy.load(), 1);
    EXPECT_FALSE(view_->enabled(Button::Exit));
    ASSERT_FALSE(view_->started.empty());
    EXPECT_EQ(view_->started.back(), upgrade::kCloseTimerId);
    // The bar has to end exactly at its maximum, whichever scale the build uses for it.
    EXPECT_EQ(view_->positions.back(), session_->ProgressMaximum());
    EXPECT_FALSE(session_->m_serial.portHandle);
}

TEST_F(WorkerTest, RecoveryProgramsWithoutAskingAndWritesThePlaceholderOnlyWhenAgreed) {
    sim::Config config;
    // With neither firmware nor a stored number, the interface cannot tell who it is, so the
    // number has to come from the user or be the agreed placeholder.
    config.firmwareInstalled = false;
    config.serial = "";
    MakeSession(config);
    session_->m_bRecovery = 1;
    // Neither a number nor consent to the placeholder: nothing is sent at all.
    ASSERT_EQ(RunUpgrade(), RunOutcome::SerialUnreadable);
    // The refusal comes before the port carries a byte, so the same session can be run again below
    // once consent is given.
    EXPECT_TRUE(device().hostBytes().empty());
    EXPECT_EQ(view_->messages, std::vector<std::string>{"prjProDlg12"});
    view_->messages.clear();
    ExpectIdleAfterFailure();

    view_->lines.clear();
    session_->m_bAcceptPlaceholder = 1;
    ASSERT_EQ(RunUpgrade(), RunOutcome::Succeeded);
    // Compared with a normal run, UpgradeList3 and UpgradeList4 are absent because no model is
    // asked for, and the port name takes the place of the serial number after UpgradeList9.
    EXPECT_EQ(view_->lines, Shown({"UpgradeList1", kPort + "UpgradeList2", "UpgradeList7",
                                   "UpgradeList9", kPort, "UpgradeList10", "UpgradeList15",
                                   "UpgradeList16", kPort + "UpgradeList17", "UpgradeList18"}));
    EXPECT_EQ(view_->serial, "QVX0000000");
    EXPECT_EQ(device().storedSerial(), "QVX0000000");
    EXPECT_TRUE(ImageIsInFlash());
    // No command reached the firmware before the loader: the first bytes are the
    // loader's synchronisation.
    const auto sent = device().hostBytes();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 0x80);
}

TEST_F(WorkerTest, OldLoaderGetsThePatchBeforeTheImage) {
    sim::Config config;
    // Sends the run through the patch step and checks only its result: image and serial number.
    // OldLoaderFailureTest uses the same version for endings in which the patch is at fault.
    config.loaderVersion = 0x0110;
    MakeSession(config);
    ASSERT_EQ(RunUpgrade(), RunOutcome::Succeeded);
    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(device().storedSerial(), kSerial);
}

TEST_F(WorkerTest, SerialAnswerThatFailsTheCheckIsAskedAgainAndNeverBecomesThePlaceholderInSilence) {
    struct Case {
        const char* name;
        std::function<void(sim::Config&, sim::Faults&)> arrange;
        std::string given;       // the technician's number
        bool placeholder;        // the technician agreed to the placeholder
        RunOutcome outcome;
        std::string stored;      // the interface's number at the end
    };
    // The answers are chosen to miss the check in different ways. "QVF76543?1" has the ten
    // characters of a proper number, so its length alone would pass; "QV1234567" has only nine;
    // "QVF0012345}S{10,w,QVX9999999" begins with a good number but goes on with a command that
    // must not be sent back to the interface.
    const Case cases[] = {
        {"garbled once, then its own number",
         [](auto&, sim::Faults& f) { f.serialAnswerOnce = "QVF76543?1"; }, "", false, RunOutcome::Succeeded, kSerial},
        {"garbled once with a line error",
         [](auto&, sim::Faults& f) {
             // A faulty answer given once leaves the next question its true answer, so the run
             // recovers by asking again; serialAnswer, used in the cases below, spoils every
             // answer.
             f.serialAnswerOnce = "QVF76543?1";
             f.serialAnswerOnceLineError = true;
         },
         "", false, RunOutcome::Succeeded, kSerial},
        {"always too short", [](auto&, sim::Faults& f) { f.serialAnswer = "QV1234567"; }, "", false,
         RunOutcome::SerialUnreadable, kSerial},
        {"a number followed by a command",
         [](auto&, sim::Faults& f) { f.serialAnswer = "QVF0012345}S{10,w,QVX9999999"; }, "", false,
         RunOutcome::SerialUnreadable, kSerial},
        {"no number at all", [](sim::Config& c, auto&) { c.serial = ""; }, "", false, RunOutcome::SerialUnreadable,
         ""},
        {"invalid, the technician's number is written",
         [](auto&, sim::Faults& f) { f.serialAnswer = "QV1234567"; }, "QVF0099999", false, RunOutcome::Succeeded,
         "QVF0099999"},
        {"invalid, the placeholder as agreed", [](auto&, sim::Faults& f) { f.serialAnswer = "QV1234567"; }, "", true,
         RunOutcome::Succeeded, "QVX0000000"},
        {"valid: the interface's own number wins over a given one", [](auto&, auto&) {}, "QVF0099999", false,
         RunOutcome::Succeeded, kSerial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        sim::Faults faults;
        // Configuration and faults are filled in before the device exists: the first is used to
        // build it, the second is set on it afterwards, since MakeSession replaces the device.
        c.arrange(config, faults);
        MakeSession(config);
        device().setFaults(faults);
        session_->m_strGivenSerial = c.given;
        session_->m_bAcceptPlaceholder = c.placeholder ? 1 : 0;
        EXPECT_EQ(RunUpgrade(), c.outcome);
        // The stored number is optional; value_or lets an interface that holds none be compared
        // with the empty string in the table.
        EXPECT_EQ(device().storedSerial().value_or(""), c.stored);
        if (c.outcome == RunOutcome::Succeeded) {
            EXPECT_EQ(session_->m_strSerial, c.stored);
            EXPECT_TRUE(ImageIsInFlash());
        } else {
            // Stopped before the loader: the firmware and everything else stay.
            EXPECT_EQ(device().massEraseCount(), 0u);
            EXPECT_EQ(device().mode(), sim::Mode::Firmware);
            // The ANSI program adds an empty line after UpgradeList23, so its last line is the
            // empty one.
            EXPECT_EQ(view_->lines.back(), flavour::kAnsiBuild ? "" : "UpgradeList23");
            EXPECT_EQ(view_->messages, std::vector<std::string>{"prjProDlg12"});
            ExpectIdleAfterFailure();
        }
    }
}

TEST_F(WorkerTest, ImageBelowTheFlashOfTheChipTheLoaderNamesIsRefusedBeforeTheErase) {
    sim::Config config;
    config.chipIdentity = 0xF16C;  // flash from 0x2500; RAM below it
    MakeSession(config);
    // MakeSession has just written the default image at 0x4000, which this chip would accept. It
    // is replaced under the same path by one that starts at 0x2000, below the flash start of
    // 0x2500.
    image_ = sim::patternImage(0x2000, 3000, 7);
    std::ofstream(session_->m_strImagePath, std::ios::binary | std::ios::trunc) << sim::buildTiTxt(image_);
    EXPECT_EQ(RunUpgrade(), RunOutcome::ImageRefused);
    EXPECT_EQ(device().massEraseCount(), 0u);
    // The chip is known only from the loader, so the loader was already running when the image was
    // refused; the run has to leave it and let the firmware start again.
    EXPECT_EQ(device().mode(), sim::Mode::Firmware);
    // The failure text has to name the offending address, so that the user can tell which part of
    // the image does not fit.
    EXPECT_NE(session_->m_strFailure.find("0x2000"), std::string::npos) << session_->m_strFailure;
    ExpectIdleAfterFailure();
}

// One way for a run to fail. arrange is applied to a ready session just before the run; when
// erased is true the test makes no claim about the flash or the stored number, when it is false
// both must be untouched.
struct FailureCase {
    const char* name;
    std::function<void(sim::QuillonSim&, upgrade::WizardSession&, RecordingView&)> arrange;
    RunOutcome outcome;
    std::vector<std::string> tail;      // the lines after UpgradeList2 (Unicode form)
    std::vector<std::string> messages;
    bool erased;                        // the run may have erased the flash
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WorkerFailureTest : public WorkerTest, public ::testing::WithParamInterface<FailureCase> {};

// Ends with UpgradeList10, which hooks below use as the last moment before the loader port is
// opened. It copies kSerial during start-up, so kSerial must stay defined above it: such objects
// are initialised in the order of their definition.
const std::vector<std::string> kIdentified = {"UpgradeList3", "UpgradeList4", "UpgradeList7",
                                              "UpgradeList9", kSerial, "UpgradeList10"};

// head is taken by value, so appending to it leaves kIdentified as it was for the next case.
std::vector<std::string> After(std::vector<std::string> head, std::vector<std::string> more) {
    head.insert(head.end(), more.begin(), more.end());
    return head;
}

// Whether `lines` are `expected`, where an expected line ending in '*' stands for
// every line that starts with what comes before it.
bool LinesMatch(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // The counts must agree, so a '*' covers the rest of one line and never several lines.
    if (lines.size() != expected.size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& e = expected[i];
        // "UpgradeList13: no answer*" accepts that text followed by anything, such as the name of
        // a step and an address. The empty test comes first because back() on an empty string is
        // undefined; an expected empty line, as the ANSI form has, then matches only an empty one.
        const bool matches = !e.empty() && e.back() == '*' ? lines[i].starts_with(e.substr(0, e.size() - 1))
                                                           : lines[i] == e;
        if (!matches) return false;
    }
    return true;
}

TEST_P(WorkerFailureTest, EndsWithItsLinesAndLeavesTheDialogUsable) {
    const FailureCase& c = GetParam();
    c.arrange(device(), *session_, *view_);
    // Read after arrange, because command_port_cannot_open changes the port field and the second
    // line names the port the run was given.
    const std::string port = session_->PortName();
    EXPECT_EQ(RunUpgrade(), c.outcome);
    EXPECT_PRED2(LinesMatch, view_->lines, Shown(After({"UpgradeList1", port + "UpgradeList2"}, c.tail)));
    EXPECT_EQ(view_->messages, c.messages);
    ExpectIdleAfterFailure();
    // The erase counter and the stored number together show that the interface is as it was; after
    // an erase neither could hold.
    if (!c.erased) {
        EXPECT_EQ(device().massEraseCount(), 0u);
        EXPECT_EQ(device().storedSerial(), kSerial);
    }

    // Mend what failed and run again: normal mode while the firmware still runs,
    // recovery once it no longer does (erased, or left in its loader).  The
    // interface ends with its own serial number.
    view_->onLine = nullptr;
    if (device().vanished()) device().reconnect();
    // The faults live in the device, which is kept for the second run; left in place they would
    // fail it again in the same way.
    device().setFaults({});
    view_->kind = "Quillon Forte";
    (flavour::kAnsiBuild ? view_->comboPort : view_->editPort) = kPort;
    // Several cases point the session at another file; the original one is still in the directory,
    // since they copied it or only changed the path.
    session_->m_strImagePath = (work_ / "QVF-image.mbl").string();
    session_->m_strPatchPath = (work_ / "PATCH.TXT").string();
    // The second run uses the same session, with no number given and no placeholder agreed, and
    // must still end with the interface's own number. That covers the case in which the flash that
    // held it is already erased.
    if (device().mode() != sim::Mode::Firmware) session_->m_bRecovery = 1;
    view_->messages.clear();
    ASSERT_EQ(RunUpgrade(), RunOutcome::Succeeded) << device().dumpTranscript();
    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(device().storedSerial(), kSerial);
}

// Starts from a Faults without any fault, so a case states only the one it is about and can be
// written inside a table entry.
sim::Faults With(std::function<void(sim::Faults&)> set) {
    sim::Faults f;
    set(f);
    return f;
}

// Bytes of the identification: both commands and both answers.
constexpr uint64_t kIdentificationBytes = 7 + 17 + 7 + 14;

// The last argument turns each case's name into the end of the test's name, so names must be
// unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Endings, WorkerFailureTest,
    ::testing::Values(
        FailureCase{"other_model",
                    [](auto&, upgrade::WizardSession& s, RecordingView& v) {
                        // A Tenor image for a Tenor, but a Forte answers.
                        v.kind = "Quillon Tenor";
                        // The file name begins with QVT, as an image for the chosen Tenor should,
                        // so the check of image against model passes and only the interface's own
                        // answer can end the run.
                        const std::string tenor = s.m_strWorkDir + "QVT-image.mbl";
                        fs::copy_file(s.m_strImagePath, tenor, fs::copy_options::overwrite_existing);
                        s.m_strImagePath = tenor;
                    },
                    RunOutcome::WrongModel, {"UpgradeList3", "UpgradeList5", "UpgradeList23"}, {}, false},
        FailureCase{"silent_interface",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        // The model question gets no answer, so the run ends after UpgradeList3
                        // without UpgradeList4, which the next case does reach.
                        d.setFaults(With([](auto& f) { f.firmwareSilent = true; }));
                    },
                    RunOutcome::NoModelAnswer, {"UpgradeList3", "UpgradeList6", "UpgradeList23"}, {}, false},
        FailureCase{"no_serial_answer",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        d.setFaults(With([](auto& f) { f.noSerialAnswer = true; }));
                    },
                    RunOutcome::NoSerialAnswer,
                    {"UpgradeList3", "UpgradeList4", "UpgradeList8", "UpgradeList23"}, {}, false},
        FailureCase{"command_port_cannot_open",
                    [](auto&, upgrade::WizardSession&, RecordingView& v) {
                        (flavour::kAnsiBuild ? v.comboPort : v.editPort) = "sim:absent";
                    },
                    RunOutcome::NoCommandLink, {"UpgradeList6", "UpgradeList23"}, {}, false},
        FailureCase{"image_missing",
                    [](auto&, upgrade::WizardSession& s, auto&) { s.m_strImagePath += ".gone"; },
                    RunOutcome::ImageRefused,
                    {"UpgradeList20", "it cannot be opened (it does not exist)", "UpgradeList23"}, {}, false},
        FailureCase{"image_without_reset_vector",
                    [](auto&, upgrade::WizardSession& s, auto&) {
                        // The name still begins with QVF, so the file passes as one for this model
                        // and it is the content that is refused: four bytes at 0x4000, well
                        // formed, but nothing at 0xFFFE.
                        s.m_strImagePath = s.m_strWorkDir + "QVF-novector.mbl";
                        std::ofstream(s.m_strImagePath, std::ios::binary) << "@4000\n01 02 03 04\nq\n";
                    },
                    RunOutcome::ImageRefused,
                    {"UpgradeList20",
                     "its reset vector (0xFFFE-0xFFFF) is not set, so the interface would run nothing "
                     "after programming",
                     "UpgradeList23"},
                    {}, false},
        FailureCase{"image_of_another_model",
                    [](auto&, upgrade::WizardSession& s, auto&) {
                        // Unlike in other_model, the view still says Forte. The mismatch is
                        // between file name and chosen model, which needs no answer from the
                        // interface, so the run ends before UpgradeList3.
                        const std::string tenor = s.m_strWorkDir + "QVT-image.mbl";
                        fs::copy_file(s.m_strImagePath, tenor, fs::copy_options::overwrite_existing);
                        s.m_strImagePath = tenor;
                    },
                    RunOutcome::ImageNotForModel, {"UpgradeList19", "UpgradeList23"}, {}, false},
        FailureCase{"port_taken_before_the_loader",
                    [](sim::QuillonSim&, auto&, RecordingView& v) {
                        // Another program opens the port in the gap after identification.
                        v.onLine = [](const std::string& line) {
                            // Static, because the hook is called anew for each line and the device
                            // must stay open from UpgradeList10 until UpgradeList23. Releasing it
                            // there leaves the port free for the second run.
                            static std::unique_ptr<platform::CommDevice> holder;
                            if (line == "UpgradeList10") holder = platform::openCommDevice(kPort);
                            if (line == "UpgradeList23") holder.reset();
                        };
                    },
                    RunOutcome::LoaderPortFailed,
                    After(kIdentified, {"UpgradeList11", "UpgradeList22", "UpgradeList23"}),
                    {"prjProDlg2"}, false},
        FailureCase{"loader_port_cannot_open",
                    [](sim::QuillonSim& d, auto&, RecordingView& v) {
                        // Unplugged just before the loader port is opened.
                        v.onLine = [&d](const std::string& line) {
                            // The port is gone rather than busy, so UpgradeList22, which the
                            // previous case shows, does not appear here.
                            if (line == "UpgradeList10") d.vanish();
                        };
                    },
                    RunOutcome::LoaderPortFailed, After(kIdentified, {"UpgradeList11", "UpgradeList23"}),
                    {"prjProDlg2"}, false},
        FailureCase{"sixth_mass_erase_fails",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        // Five erases have already succeeded when the sixth is refused, so the
                        // flash counts as erased and the ending names the serial number to
                        // restore.
                        d.setFaults(With([](auto& f) { f.failMassErase = 6; }));
                    },
                    RunOutcome::MassEraseFailed,
                    After(kIdentified, {"UpgradeList12: NAK (0xA0) for the mass erase", "UpgradeList24", kSerial}),
                    {"prjProDlg8"}, true},
        FailureCase{"first_erase_acknowledge_lost",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        d.setFaults(With([](auto& f) { f.loseMassEraseAck = 1; }));
                    },
                    // The erase was carried out: the ending says so, with the number.
                    RunOutcome::MassEraseFailed,
                    After(kIdentified, {"UpgradeList12: no answer for the mass erase", "UpgradeList24", kSerial}),
                    {"prjProDlg8"}, true},
        FailureCase{"loader_loses_sync",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        d.setFaults(With([](auto& f) { f.syncLostAfter = 0u; }));
                    },
                    // Nothing was erased: no advice to use recovery, and the firmware runs again.
                    RunOutcome::LoaderSilent, After(kIdentified, {"UpgradeList26", "UpgradeList23"}),
                    {"prjProDlg11"}, false},
        FailureCase{"password_refused",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        // The password follows the mass erases, so a refusal here leaves an
                        // interface without firmware, unlike the loss of synchronisation above.
                        d.setFaults(With([](auto& f) { f.refusePassword = true; }));
                    },
                    RunOutcome::PasswordFailed,
                    After(kIdentified, {"UpgradeList13: NAK (0xA0) for the password", "UpgradeList24", kSerial}),
                    {"prjProDlg8"}, true},
        FailureCase{"program_block_refused",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        // The trigger counts block writes from zero, so 3 is the fourth: 3 * 240 =
                        // 720 = 0x2D0, and 0x4000 + 0x2D0 = 0x42D0, the address in the expected
                        // line.
                        d.setFaults(With([](auto& f) { f.nakCommand = sim::CommandTrigger{0x12, 3}; }));
                    },
                    // The fourth block of 240 bytes.
                    RunOutcome::ProgramFailed,
                    After(kIdentified,
                          {"UpgradeList13: NAK (0xA0) for a block write at 0x42D0", "UpgradeList24", kSerial}),
                    {"prjProDlg8"}, true},
        FailureCase{"program_block_answered_0x70",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        // Index 0 is the first block write, at the start of the image, hence
                        // 0x4000 in the line.
                        d.setFaults(With([](auto& f) { f.answer70Command = sim::CommandTrigger{0x12, 0}; }));
                    },
                    RunOutcome::ProgramFailed,
                    After(kIdentified, {"UpgradeList13: the answer 0x70 (neither ACK nor NAK) for a block write at 0x4000",
                                        "UpgradeList24", kSerial}),
                    {"prjProDlg8"}, true},
        FailureCase{"device_vanishes_while_programming",
                    [](sim::QuillonSim& d, auto&, auto&) {
                        // 7 + 17 + 7 + 14 = 45 bytes pass during identification, so the device
                        // goes after 45 + 2000 = 2045 bytes. Where in a frame that falls depends
                        // on the loader traffic before it, which is why the expected line ends in
                        // '*'.
                        d.setFaults(With([](auto& f) { f.vanishAfterBytes = kIdentificationBytes + 2000; }));
                    },
                    // No answer to a block's frame, or to the sync before it.
                    RunOutcome::ProgramFailed,
                    After(kIdentified, {"UpgradeList13: no answer*", "UpgradeList24", kSerial}), {"prjProDlg8"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The endings that the interface's hooks and a stop lead to, with what every ending
// says about the interface: nothing erased (and the firmware running again), or
// erased with the serial number to restore named in a line and in the advice.
TEST_F(WorkerTest, EveryEndingSaysWhatTheInterfaceHolds) {
    struct Case {
        const char* name;
        std::function<void(upgrade::WizardSession&, RecordingView&)> arrange;
        RunOutcome outcome;
        bool erased;
        std::vector<std::string> tail;  // the lines after UpgradeList2 (Unicode form)
        std::vector<std::string> messages;
    };
    // The catalog set below gives prjProDlg8 a %s, so the message must carry the serial number;
    // the plain TestCatalog would not show whether it was passed.
    const std::string advice = "prjProDlg8 " + kSerial;
    int confirmations = 0;
    // The port leads elsewhere at the `nth` confirmation (1 before the loader, 2 before
    // the write-back).
    const auto movedAt = [&](int nth) {
        // nth is copied into both closures, because the parameter no longer exists when the hook
        // runs; the counter is shared by reference so that the loop can restart it for each case.
        return [&, nth](upgrade::WizardSession& s, RecordingView&) {
            s.m_confirmTarget = [&, nth](std::string& why) {
                why = "another adapter";
                // Each call counts one confirmation and fails only the nth. With nth = 2 the first
                // call gives 1 and is accepted, the second gives 2 and is refused, by which time
                // the flash has been reprogrammed.
                return ++confirmations != nth;
            };
        };
    };
    const Case cases[] = {
        {"stop asked as the loader starts",
         [](upgrade::WizardSession& s, RecordingView& v) {
             // The line is shown by the worker itself, so the request is set at a fixed point of
             // the run and not by chance timing from another thread.
             v.onLine = [&s](const std::string& line) {
                 if (line == "UpgradeList10") s.m_bStopRequested = 1;
             };
         },
         RunOutcome::Interrupted, false, After(kIdentified, {"UpgradeList23"}), {}},
        {"stop asked after the first erase",
         [](upgrade::WizardSession& s, RecordingView&) {
             // Returning true lets the run go on, so here it is the stop request that ends it, and
             // not the hook's own answer.
             s.m_runStep = [&s](upgrade::RunStep step) {
                 if (step == upgrade::RunStep::Erased) s.m_bStopRequested = 1;
                 return true;
             };
         },
         RunOutcome::Interrupted, true, After(kIdentified, {"UpgradeList24", kSerial}), {advice}},
        {"record not made safe before the erase",
         [](upgrade::WizardSession& s, RecordingView&) {
             // Returning false at Erasing ends the run while the flash is still whole. The text
             // left in m_strFailure is shown as a status line, so the hook has to set it before it
             // returns.
             s.m_runStep = [&s](upgrade::RunStep step) {
                 if (step != upgrade::RunStep::Erasing) return true;
                 s.m_strFailure = "the disk is full";
                 return false;
             };
         },
         RunOutcome::NotRecorded, false, After(kIdentified, {"the disk is full", "UpgradeList23"}), {"prjProDlg14"}},
        {"port leads elsewhere before the loader", movedAt(1), RunOutcome::TargetChanged, false,
         {"UpgradeList3", "UpgradeList4", "UpgradeList7", "another adapter", "UpgradeList23"}, {"prjProDlg13"}},
        {"port leads elsewhere before the write-back", movedAt(2), RunOutcome::TargetChanged, true,
         After(kIdentified, {"UpgradeList15", "UpgradeList16", "another adapter", "UpgradeList24", kSerial}),
         {"prjProDlg13", advice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session has none of the hooks of the case before, and a new device has its flash
        // and number back.
        MakeSession({});
        confirmations = 0;
        // Only prjProDlg8 differs from TestCatalog; the other texts go through it, so the failure
        // lines keep their reasons.
        session_->catalog = [](int section, int index, const char* key) {
            return std::string(key) == "prjProDlg8" ? std::string(key) + " %s" : TestCatalog(section, index, key);
        };
        c.arrange(*session_, *view_);
        EXPECT_EQ(RunUpgrade(), c.outcome);
        view_->onLine = nullptr;
        EXPECT_EQ(view_->lines, Shown(After({"UpgradeList1", kPort + "UpgradeList2"}, c.tail)));
        EXPECT_EQ(view_->messages, c.messages);
        // The session's own record of the erase must agree with the device's counter checked
        // below, because the choice between the two endings depends on it.
        EXPECT_EQ(session_->m_bErased, c.erased);
        ExpectIdleAfterFailure();
        if (c.erased) {
            EXPECT_GT(device().massEraseCount(), 0u);
        } else {
            // Untouched, and running its firmware again after a loader was started.
            EXPECT_EQ(device().massEraseCount(), 0u);
            EXPECT_EQ(device().mode(), sim::Mode::Firmware);
            EXPECT_EQ(device().storedSerial(), kSerial);
        }
    }
}

// Replaces SetUp without calling the one of WorkerTest, so that only one interface is built, with
// the older loader version from the start.
class OldLoaderFailureTest : public WorkerTest {
protected:
    void SetUp() override {
        sim::Config config;
        config.loaderVersion = 0x0110;
        MakeSession(config);
    }
};

TEST_F(OldLoaderFailureTest, RefusedLoaderRestartEndsBeforeThePatch) {
    sim::Faults f;
    // Refuses the first Load-PC command, 0x1A, index 0. The ending is the one for an erased
    // interface, so this jump comes after the mass erase.
    f.nakCommand = sim::CommandTrigger{0x1A, 0};
    device().setFaults(f);
    EXPECT_EQ(RunUpgrade(), RunOutcome::PatchFailed);
    EXPECT_EQ(view_->lines, Shown(After({"UpgradeList1", kPort + "UpgradeList2"},
                                        After(kIdentified, {"UpgradeList14: NAK (0xA0) for the jump (Load-PC)",
                                                            "UpgradeList24", kSerial}))));
    ExpectIdleAfterFailure();
}

TEST_F(OldLoaderFailureTest, MissingOrMalformedPatchEndsBeforeAnythingIsSent) {
    const std::string patch = session_->m_strPatchPath;
    // The missing file comes first, as a changed path only; the second pass then overwrites the
    // real patch file, which the test does not need again.
    for (const bool missing : {true, false}) {
        if (missing) {
            session_->m_strPatchPath = patch + ".gone";
        } else {
            session_->m_strPatchPath = patch;
            std::ofstream(patch, std::ios::binary) << "@0220\n31 40 ZZ\nq\n";
        }
        EXPECT_EQ(RunUpgrade(), RunOutcome::PatchRefused);
        const std::string reason = missing ? session_->m_strPatchPath + ": it cannot be opened (it does not exist)"
                                           : patch + ": line 2: a data value is not a hexadecimal byte";
        EXPECT_EQ(view_->lines, Shown({"UpgradeList1", kPort + "UpgradeList2", "UpgradeList21", reason,
                                       "UpgradeList23"}));
        ExpectIdleAfterFailure();
        // The patch is refused although the loader's version cannot be known before a byte is
        // sent, so it is read and checked at the start of a run whichever loader answers later.
        EXPECT_TRUE(device().hostBytes().empty());
        EXPECT_TRUE(device().hasFirmware());
        EXPECT_EQ(device().storedSerial(), kSerial);
    }
}

TEST_F(WorkerTest, ImageSelectionIdentifiesTheModelAndOffersItsFolder) {
    // Emptied so that the model found afterwards can only have come from the interface's answer.
    view_->kind.clear();
    view_->chooseResult = (work_ / "QVF-image.mbl").string();
    EXPECT_EQ(upgrade::OnSelectFile(*session_), upgrade::SelectOutcome::Chosen);
    EXPECT_EQ(view_->kind, "Quillon Forte");
    EXPECT_EQ(session_->m_nModel, 3);
    ASSERT_EQ(view_->dialogs.size(), 1u);
    // Folder and pattern both follow from the identified model: Forte, number 3, leads to
    // Image/Forte and to names beginning with QVF.
    EXPECT_EQ(view_->dialogs[0].first, work_.string() + "/Image/Forte/");
    EXPECT_EQ(view_->dialogs[0].second, "QVF*.mbl");
    EXPECT_EQ(view_->fileName, "QVF-image.mbl");
    EXPECT_TRUE(view_->enabled(Button::Upgrade));
    EXPECT_FALSE(view_->enabled(Button::File));
    const int length = static_cast<int>(fs::file_size(work_ / "QVF-image.mbl"));
    EXPECT_EQ(session_->m_nImageLength, length);
    // The ANSI program counts progress in bytes of the file, the Unicode program in steps of 2000
    // bytes plus three: 9500 bytes give 4 + 3 = 7.
    EXPECT_EQ(view_->progressMax, flavour::kAnsiBuild ? length : length / 2000 + 3);
    // The selection gives the port back, otherwise the run that follows could not open it.
    EXPECT_FALSE(session_->m_serial.portHandle);
    // The chosen image is then programmed.
    EXPECT_EQ(RunUpgrade(), RunOutcome::Succeeded);
}

TEST_F(WorkerTest, ImageSelectionReportsSilenceAndCancellation) {
    sim::Faults f;
    f.firmwareSilent = true;
    device().setFaults(f);
    // A recognisable text, to show that an interface that stays silent does not change the model
    // already displayed.
    view_->kind = "before";
    EXPECT_EQ(upgrade::OnSelectFile(*session_), upgrade::SelectOutcome::NoAnswer);
    EXPECT_EQ(view_->messages, std::vector<std::string>{"prjProDlg5"});
    EXPECT_EQ(view_->kind, "before");
    EXPECT_TRUE(view_->dialogs.empty());

    device().setFaults({});
    // An empty result is how the view reports that the user closed the dialog without a choice.
    view_->chooseResult.reset();
    EXPECT_EQ(upgrade::OnSelectFile(*session_), upgrade::SelectOutcome::Cancelled);
    EXPECT_EQ(view_->messages.back(), "prjProDlg6");
    // Accepts a File button that was never set as well as one that is enabled. Calling enabled()
    // would report a button that was never set as disabled.
    EXPECT_FALSE(view_->buttons.count(Button::File) && !view_->buttons[Button::File]);
}

TEST_F(WorkerTest, UnknownModelOpensNoDialogAndRecoveryAsksNothing) {
    sim::Config config;
    // A well-formed answer with a model name outside the known ones, which is a different ending
    // from silence: the view shows "Unknown" and the number becomes 0.
    config.model = "Quillon Sonata";
    MakeSession(config);
    EXPECT_EQ(upgrade::OnSelectFile(*session_), upgrade::SelectOutcome::UnknownModel);
    EXPECT_EQ(view_->kind, "Unknown");
    EXPECT_EQ(session_->m_nModel, 0);
    EXPECT_TRUE(view_->dialogs.empty());

    device().clearTranscript();
    // Taken after the transcript was cleared and before recovery starts, so that an equal size
    // later means recovery sent nothing.
    const auto sentBefore = device().hostBytes().size();
    session_->m_bRecovery = 1;
    view_->chooseResult = (work_ / "QVF-image.mbl").string();
    EXPECT_EQ(upgrade::OnSelectFile(*session_), upgrade::SelectOutcome::Chosen);
    EXPECT_EQ(device().hostBytes().size(), sentBefore);
    ASSERT_EQ(view_->dialogs.size(), 1u);
    EXPECT_EQ(view_->dialogs[0].first, work_.string() + "/Image/");
    // Without a model there is no folder or name prefix to narrow the choice, so the dialog offers
    // the common folder and any .mbl file.
    EXPECT_EQ(view_->dialogs[0].second, "*.mbl");
    EXPECT_EQ(view_->kind, "Unknown");
}

// The serial write-back counts only when the number reads back.
TEST_F(WorkerTest, SerialNumberThatDoesNotReadBackIsNoSuccess) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Lives outside the hook that fills it, so the port stays taken after the hook returns and
    // until the loop releases it.
    std::unique_ptr<platform::CommDevice> holder;
    const Case cases[] = {
        {"firmware ignores every write",
         [&] {
             sim::Faults f;
             // The largest value, so that no number of repeated attempts gets a write through.
             f.ignoreSerialWrites = UINT32_MAX;
             device().setFaults(f);
         }},
        {"firmware echoes the number late without storing it",
         [&] {
             sim::Faults f;
             // An echo is not proof of storage: the number arrives, but the interface does not
             // keep it, and the run must not count it as read back.
             f.lateSerialEcho = true;
             device().setFaults(f);
         }},
        {"port taken between loader and write-back",
         [&] {
             view_->onLine = [&](const std::string& line) {
                 // UpgradeList16 is shown after the image is programmed, so the port is lost only
                 // for the write-back.
                 if (line == "UpgradeList16") holder = platform::openCommDevice(kPort);
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSession({});
        // Runs after MakeSession because the hooks and faults belong to the view and the device
        // that it has just created.
        c.arrange();
        EXPECT_EQ(RunUpgrade(), RunOutcome::SerialNotStored);
        // The port must be free again before the next case opens it.
        holder.reset();
        // The expected lines depend on the word "port" in the case's name, so renaming a case can
        // change what is expected of it.
        const bool portTaken = std::string(c.name).find("port") != std::string::npos;
        std::vector<std::string> tail = {"UpgradeList15", "UpgradeList16", kPort + "UpgradeList17"};
        if (portTaken) tail.push_back("UpgradeList22");
        tail.push_back("UpgradeList25");
        EXPECT_EQ(view_->lines, Shown(After({"UpgradeList1", kPort + "UpgradeList2"}, After(kIdentified, tail))));
        EXPECT_EQ(view_->messages, std::vector<std::string>{"prjProDlg9"});
        // The mass erase took the number along with the old firmware, so the interface runs the
        // new image without it; the outcome must say so even though the programming itself
        // succeeded.
        EXPECT_NE(device().storedSerial(), kSerial);
        EXPECT_TRUE(ImageIsInFlash());
        ExpectIdleAfterFailure();
        // The timer would close the dialog and with it the advice on restoring the number.
        EXPECT_FALSE(view_->timers[upgrade::kCloseTimerId]);
    }
}

TEST_F(WorkerTest, SerialWriteIsRepeatedUntilItReadsBack) {
    sim::Faults f;
    f.ignoreSerialWrites = 2;  // the third and last attempt stores it
    device().setFaults(f);
    ASSERT_EQ(RunUpgrade(), RunOutcome::Succeeded);
    EXPECT_EQ(device().storedSerial(), kSerial);
    // Two attempts were ignored and one was stored: the counter holds only writes that took
    // effect, so it is 1 and not 3.
    EXPECT_EQ(device().stats().serialWrites, 1u);
}

TEST_F(WorkerTest, VerifyPassNamesTheFirstAddressThatDiffers) {
    sim::Faults f;
    // 0x4000 + 0x123 = 0x4123, an address inside the image, which the failure line must name.
    f.stuckFlashAddress = kImageStart + 0x123;
    device().setFaults(f);
    // The same fault passes unnoticed without the verify pass, so the failure in the second half
    // can only come from reading the flash back.
    session_->m_bVerify = 0;  // the wizard's own procedure programs only
    EXPECT_EQ(RunUpgrade(), RunOutcome::Succeeded);

    // A successful run leaves the dialog locked and busy, so the second half needs a new session;
    // the device is new too, which is why the fault is set again.
    MakeSession({});
    device().setFaults(f);
    session_->m_bVerify = 1;
    EXPECT_EQ(RunUpgrade(), RunOutcome::VerifyFailed);
    EXPECT_EQ(session_->m_nFailedAddress, kImageStart + 0x123);
    EXPECT_EQ(view_->lines,
              Shown(After({"UpgradeList1", kPort + "UpgradeList2"},
                          After(kIdentified, {"UpgradeList13: the flash differs from the image at 0x4123",
                                              "UpgradeList24", kSerial}))));
    EXPECT_TRUE(session_->m_bErased);
    ExpectIdleAfterFailure();
}

TEST_F(WorkerTest, ImageIsProgrammedFromTheCopyReadAtTheStart) {
    // The file is replaced by a FIFO once the run has read it: opening a FIFO would
    // block, and programming from the file would hang after the erase.  Windows has no
    // FIFO in the file system: there the file is only gone.
    const std::string path = session_->m_strImagePath;
    std::string bytes;
    {
        std::ifstream original(path, std::ios::binary);  // closed again: Windows removes no open file
        bytes.assign(std::istreambuf_iterator<char>(original), {});
    }
    // Collected as a list so that the final comparison also shows that the hook was called once,
    // not only with the right contents.
    std::vector<std::string> told;  // what a record of the run learns it programmed
    session_->m_imageRead = [&](const std::string& read) { told.push_back(read); };
    view_->onLine = [&](const std::string& line) {
        // UpgradeList3 is shown after the image was read and before the erase, so the swap comes
        // too late for a proper copy and early enough to stop a second read.
        if (line != "UpgradeList3") return;
        fs::remove(path);
#ifndef _WIN32
        // ASSERT_EQ returns only from this hook; the run goes on, and the checks after it decide.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
    };
    ASSERT_EQ(RunUpgrade(), RunOutcome::Succeeded);
    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(device().storedSerial(), kSerial);
    EXPECT_EQ(told, std::vector<std::string>{bytes});
}

TEST_F(WorkerTest, ImageSelectionRefusesAFileOfAnotherModel) {
    const fs::path tenor = work_ / "QVT-image.mbl";
    fs::copy_file(session_->m_strImagePath, tenor);
    // MakeSession had filled the path; emptied here, it shows afterwards that a refused file is
    // not stored.
    session_->m_strImagePath.clear();
    view_->chooseResult = tenor.string();
    EXPECT_EQ(upgrade::OnSelectFile(*session_), upgrade::SelectOutcome::NotForModel);
    EXPECT_EQ(view_->messages, std::vector<std::string>{"prjProDlg10"});
    EXPECT_TRUE(session_->m_strImagePath.empty());
    EXPECT_FALSE(view_->enabled(Button::Upgrade));
    EXPECT_EQ(device().massEraseCount(), 0u);
    // Letters of the pattern are compared without case, as the file dialog does.
    EXPECT_TRUE(upgrade::ImageMatchesModel("/x/qvf-image.MBL", 3));
    // The pattern has to cover the whole name, so .mbl in the middle is not enough.
    EXPECT_FALSE(upgrade::ImageMatchesModel("/x/QVF-image.mbl.txt", 3));
    // Model 2 goes with names beginning with QVT, and nothing requires a hyphen after those
    // letters.
    EXPECT_TRUE(upgrade::ImageMatchesModel("/x/QVT2.mbl", 2));
}

}  // namespace
