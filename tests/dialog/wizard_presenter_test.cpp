// The wizard window's logic against a recording stand-in for a toolkit's widgets:
// the texts with every %n filled, the window menu's route from a right-click or a
// key to the menu and from its entries to the commands, the kinds of the message
// boxes, and the ways the window ends or refuses to; Copy, and whole runs against
// the simulated interface for the run log and the journal.
#include "dialog/wizard_presenter.h"

#include "platform/registry/registry.h"
#include "journal/run_log.h"
#include "upgrade/upgrade_worker.h"
#include "platform/system/clock.h"
#include "platform/system/system.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"
#include "upgrade/upgrade_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using dialog::Field;
using dialog::MessageKind;
using dialog::OwnText;
using dialog::Question;
using dialog::ScreenPoint;
using dialog::WizardPresenter;

class FakeWidgets : public dialog::WizardWidgets {
public:
    bool RunOnWindowThread(const std::function<void()>& fn) override {
        fn();
        return true;
    }
    void PostIdentified(upgrade::SelectOutcome outcome) override {
        identified = outcome;
        posted = true;
    }
    void JoinServingCalls(std::thread& thread) override {
        if (thread.joinable()) thread.join();
    }
    void* OwnerHandle() override { return this; }
    void SetCaption(int index, const std::string& text) override { captions[index] = text; }
    void SetButtonEnabled(upgrade::Button button, bool enabled) override { buttons[button] = enabled; }
    bool ButtonEnabled(upgrade::Button button) override { return buttons[button]; }
    std::string FieldText(Field field) override { return fields[field]; }
    void SetFieldText(Field field, const std::string& text) override { fields[field] = text; }
    void ShowPortList() override { portList = true; }
    void SetPortControlsEnabled(bool enabled) override { portControls = enabled; }
    void SetBusyCursor(bool busy) override { busyCursor = busy; }
    void ClearLines() override { lines.clear(); }
    void InsertLine(int index, const std::string& text) override {
        lines.insert(index < 0 ? lines.end() : lines.begin() + index, text);
    }
    void RemoveLine(int index) override { lines.erase(lines.begin() + index); }
    void SetBarRange(int top) override { barTop = top; }
    void SetBarPos(int position) override { barPos = position; }
    bool StartWindowTimer(int id, unsigned) override {
        timers[id] = true;
        return true;
    }
    void StopWindowTimer(int id) override { timers[id] = false; }
    void ShowBox(MessageKind kind, const std::string& text) override { boxes.emplace_back(kind, text); }
    bool AskYesNo(Question question, const std::string& text) override {
        questions.emplace_back(question, text);
        if (yesNo.empty()) return false;
        const bool answer = yesNo.front();
        yesNo.pop_front();
        return answer;
    }
    std::optional<std::string> AskSerial(const std::string& prompt, const std::string& proposal) override {
        serialPrompts.emplace_back(prompt, proposal);
        if (typed.empty()) return std::nullopt;
        std::optional<std::string> answer = typed.front();
        typed.pop_front();
        return answer;
    }
    std::optional<std::string> AskImageFile(const std::string&, const std::string&) override {
        linesAtOpen = lines;
        return openPath;
    }
    void RunAbout() override { ++aboutRuns; }
    void PopUpWindowMenu(std::optional<ScreenPoint> at) override { menuOpenings.push_back(at); }
    void EndWindow(int result) override { ended.push_back(result); }
    std::string OwnWords(OwnText text) override {
        switch (text) {
        case OwnText::InterruptedRun: return "interrupted %1 %2 %3";
        case OwnText::InterruptedRunSerial: return " (%1 of %2 on %3)";
        case OwnText::PlaceholderQuestion: return "write %1? %1 has no number of its own";
        case OwnText::CloseWhileIdentifying: return "identifying: nothing changed";
        case OwnText::CloseBeforeErase: return "running: nothing erased";
        case OwnText::CloseAfterErase: return "erased: %1 would be lost";
        case OwnText::CloseAfterSuccess: return "upgraded: closing by itself";
        case OwnText::CloseQuestion: return "close with %1 chosen?";
        case OwnText::RunLogNotWritten: return "no log line: %1";
        case OwnText::CopyEntry: return "Copy";
        }
        return {};
    }
    void SetPortChoices(const std::vector<std::string>& entries, int selected) override {
        portEntries = entries;
        portSelected = selected;
        ++portFillings;
    }
    int ChosenPortIndex() override { return portSelected; }
    void SetBarText(const std::string& text) override { barText = text; }
    int LineCount() override { return static_cast<int>(lines.size()); }
    std::vector<std::string> Lines() override { return lines; }
    bool PutOnClipboard(const std::string& text) override {
        clipboard.push_back(text);
        return true;
    }

    std::map<int, std::string> captions;
    std::map<upgrade::Button, bool> buttons{
        {upgrade::Button::File, true}, {upgrade::Button::Upgrade, true}, {upgrade::Button::Exit, true}};
    std::map<Field, std::string> fields;
    bool portList = false;
    bool portControls = true;
    bool busyCursor = false;
    std::vector<std::string> lines;
    int barTop = 0;
    int barPos = 0;
    std::map<int, bool> timers;
    std::vector<std::pair<MessageKind, std::string>> boxes;
    std::vector<std::pair<Question, std::string>> questions;
    std::deque<bool> yesNo;
    std::vector<std::pair<std::string, std::string>> serialPrompts;
    std::deque<std::optional<std::string>> typed;
    int aboutRuns = 0;
    std::vector<std::optional<ScreenPoint>> menuOpenings;
    std::vector<int> ended;
    std::atomic<bool> posted{false};
    upgrade::SelectOutcome identified{};
    std::string barText;
    std::optional<std::string> openPath;    // the Open dialog's answer
    std::vector<std::string> linesAtOpen;   // the status list as the Open dialog opened
    std::vector<std::string> clipboard;
    std::vector<std::string> portEntries;
    int portSelected = -1;
    int portFillings = 0;
};

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_.isolatePorts();  // a machine without serial ports
        app_.m_langId = 1033;
        app_.m_bUseLangFile = 1;  // the table answers; empty until a test fills it
        app_.m_strWorkDir = app::NativeFromUtf8(sandbox_.root().string() + "/");
        // Every caption and message answers with its key.
        for (const catalog::CatalogEntry& entry : catalog::kCatalogEntries) Store(entry, entry.key);
    }
    void Store(const catalog::CatalogEntry& entry, const std::string& text) {
        app_.StoreCatalogText(app::NativeFromUtf8(text), entry.section, entry.index);
    }
    // The window as it is once its controls exist.
    WizardPresenter& Started() {
        presenter_ = std::make_unique<WizardPresenter>(widgets_, app_);
        presenter_->OnInitDialog();
        return *presenter_;
    }
    // Interface Recovery switched on with `serial` typed.
    void SwitchRecoveryOn(const std::string& serial) {
        widgets_.yesNo = {true};
        widgets_.typed = {serial};
        presenter_->OnSysCommand(dialog::kCommandRecovery);
    }

    test_support::Sandbox sandbox_{"presenter-test"};
    app::CUpgradeApp app_;
    FakeWidgets widgets_;
    std::unique_ptr<WizardPresenter> presenter_;
};

TEST(FillPlaceholders, FillsEveryPlaceholderOnceInOnePass) {
    struct Case {
        std::string text;
        std::vector<std::string> args;
        std::string filled;
    };
    const Case cases[] = {
        {"%1 and %1 again", {"A"}, "A and A again"},
        {"%2 before %1", {"one", "two"}, "two before one"},
        {"%1%2%1", {"a", "b"}, "aba"},
        {"%1", {"%2"}, "%2"},                // an argument's own %2 stays
        {"%3 has no argument", {"a"}, "%3 has no argument"},
        {"100% sure, %", {"x"}, "100% sure, %"},
        {"%0 and %%1", {"x"}, "%0 and %x"},
        {"no placeholder", {}, "no placeholder"},
    };
    for (const Case& c : cases) EXPECT_EQ(dialog::FillPlaceholders(c.text, c.args), c.filled) << c.text;
}

TEST_F(PresenterTest, WindowTextsFillEveryPlaceholder) {
    Store(catalog::Window::RecoveryTitle, "%1 - recovery - %1");
    Store(catalog::Window::RecoveryStatusLine, "%1: writes %1");
    Store(catalog::Window::PortOpenFailed, "%1: %2 (%1)");
    WizardPresenter& presenter = Started();
    EXPECT_EQ(widgets_.captions[0], "DialogTitle");
    EXPECT_EQ(widgets_.captions[9], "ButtonCaption3");

    SwitchRecoveryOn("QVF0012345");
    EXPECT_EQ(presenter.Session().m_bRecovery.load(), 1);
    EXPECT_EQ(widgets_.captions[0], "DialogTitle - recovery - DialogTitle");
    EXPECT_EQ(widgets_.lines, (std::vector<std::string>{"QVF0012345: writes QVF0012345"}));
    EXPECT_EQ(presenter.WindowText(catalog::Window::PortOpenFailed, {"COM3", "busy"}), "COM3: busy (COM3)");

    // The toolkit's own words are filled the same way.
    widgets_.yesNo = {true, false};
    widgets_.typed = {"", "QVT0000007"};
    presenter.OnSysCommand(dialog::kCommandRecovery);
    ASSERT_EQ(widgets_.questions.size(), 3u);
    EXPECT_EQ(widgets_.questions[2],
              std::make_pair(Question::Placeholder, std::string("write QVX0000000? QVX0000000 has no number of its own")));
    // Refused: asked again with what was typed, and the new number replaces the line.
    ASSERT_EQ(widgets_.serialPrompts.size(), 3u);
    EXPECT_EQ(widgets_.serialPrompts[2].second, "");
    EXPECT_EQ(widgets_.lines, (std::vector<std::string>{"QVT0000007: writes QVT0000007"}));
}

TEST_F(PresenterTest, ARightClickOrAMenuKeyOpensTheWindowMenuWhoseEntriesReachTheirCommands) {
    WizardPresenter& presenter = Started();
    presenter.OnContextMenu(ScreenPoint{120, 45});
    presenter.OnContextMenu(std::nullopt);
    ASSERT_EQ(widgets_.menuOpenings.size(), 2u);
    ASSERT_TRUE(widgets_.menuOpenings[0].has_value());
    EXPECT_EQ(widgets_.menuOpenings[0]->x, 120);
    EXPECT_EQ(widgets_.menuOpenings[0]->y, 45);
    EXPECT_FALSE(widgets_.menuOpenings[1].has_value());  // placed by the toolkit

    // Help does nothing and is taken; About runs the box; the system's own commands
    // are left to it.
    EXPECT_TRUE(presenter.OnSysCommand(dialog::kCommandHelp));
    EXPECT_TRUE(widgets_.questions.empty());
    EXPECT_EQ(widgets_.aboutRuns, 0);
    EXPECT_TRUE(presenter.OnSysCommand(dialog::kCommandAbout));
    EXPECT_EQ(widgets_.aboutRuns, 1);
    EXPECT_FALSE(presenter.OnSysCommand(0xF010));  // Move
    EXPECT_TRUE(widgets_.ended.empty());

    // Recovery asks its question with the catalog's text; No leaves it off.
    EXPECT_TRUE(presenter.OnSysCommand(dialog::kCommandRecovery));
    ASSERT_EQ(widgets_.questions.size(), 1u);
    EXPECT_EQ(widgets_.questions[0], std::make_pair(Question::Recovery, std::string("prjProDlg7")));
    EXPECT_EQ(presenter.Session().m_bRecovery.load(), 0);
}

TEST_F(PresenterTest, MessageBoxesAreShownWithTheKindOfTheirMessage) {
    WizardPresenter& presenter = Started();
    namespace Message = catalog::Message;
    const std::pair<catalog::CatalogEntry, MessageKind> cases[] = {
        {Message::Completed, MessageKind::Information},   {Message::NoImageChosen, MessageKind::Information},
        {Message::NoAnswer, MessageKind::Warning},        {Message::EraseFailed, MessageKind::Error},
        {Message::LoaderPortNotOpened, MessageKind::Error}, {Message::SerialNotStored, MessageKind::Error},
    };
    for (const auto& [entry, kind] : cases) {
        widgets_.boxes.clear();
        presenter.Session().ShowMessage(entry);
        ASSERT_EQ(widgets_.boxes.size(), 1u);
        EXPECT_EQ(widgets_.boxes[0], std::make_pair(kind, std::string(entry.key)));
    }
    // The window's own: a refused serial number is a warning.
    widgets_.boxes.clear();
    widgets_.yesNo = {true};
    widgets_.typed = {"12345", std::nullopt};
    presenter.OnSysCommand(dialog::kCommandRecovery);
    ASSERT_EQ(widgets_.boxes.size(), 1u);
    EXPECT_EQ(widgets_.boxes[0], std::make_pair(MessageKind::Warning, std::string("RecoverySerialRefused")));
    EXPECT_EQ(presenter.Session().m_bRecovery.load(), 0);
}

TEST_F(PresenterTest, TheWindowEndsOnlyWhenNothingRunsSaveByTheCloseTimer) {
    WizardPresenter& presenter = Started();
    presenter.Session().m_bBusy = 1;
    presenter.OnOK();
    presenter.OnCancel();
    EXPECT_TRUE(presenter.OnSysCommand(dialog::kCommandClose));
    EXPECT_TRUE(widgets_.ended.empty());

    // The close timer ends it with IDOK all the same, and stops.
    presenter.StartTimer(upgrade::kCloseTimerId, upgrade::kTimerPeriodMs);
    EXPECT_TRUE(presenter.TimerActive(upgrade::kCloseTimerId));
    presenter.OnTimer(upgrade::kCloseTimerId);
    EXPECT_EQ(widgets_.ended, std::vector<int>{app::IDOK});
    EXPECT_FALSE(presenter.TimerActive(upgrade::kCloseTimerId));
    EXPECT_FALSE(widgets_.timers[upgrade::kCloseTimerId]);

    presenter.Session().m_bBusy = 0;
    widgets_.ended.clear();
    presenter.OnOK();
    presenter.OnCancel();
    presenter.OnSysCommand(dialog::kCommandClose);
    EXPECT_EQ(widgets_.ended, (std::vector<int>{app::IDOK, app::IDCANCEL, app::IDCANCEL}));
}

TEST_F(PresenterTest, AnIdentificationKeepsTheWindowOpenAndBusyUntilItEnds) {
    WizardPresenter& presenter = Started();
    // No port chosen: the identification has none to open.
    widgets_.portSelected = -1;
    presenter.OnSelectFile();
    EXPECT_TRUE(presenter.Identifying());
    EXPECT_TRUE(widgets_.busyCursor);
    EXPECT_FALSE(widgets_.buttons[upgrade::Button::File]);
    EXPECT_FALSE(widgets_.portControls);
    presenter.OnOK();
    presenter.OnCancel();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!widgets_.posted.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(widgets_.posted.load());
    EXPECT_TRUE(widgets_.ended.empty());
    presenter.OnCancel();
    EXPECT_EQ(widgets_.lines, (std::vector<std::string>{"AskingInterface", "identifying: nothing changed"}));

    presenter.OnIdentificationDone(widgets_.identified);
    EXPECT_EQ(widgets_.identified, upgrade::SelectOutcome::PortFailed);
    EXPECT_FALSE(presenter.Identifying());
    EXPECT_FALSE(widgets_.busyCursor);
    EXPECT_TRUE(widgets_.buttons[upgrade::Button::File]);
    EXPECT_TRUE(widgets_.portControls);
    // The empty port field is named as such, as a warning.
    ASSERT_EQ(widgets_.boxes.size(), 1u);
    EXPECT_EQ(widgets_.boxes[0], std::make_pair(MessageKind::Warning, std::string("NoPortFound")));
    presenter.OnCancel();
    EXPECT_EQ(widgets_.ended, std::vector<int>{app::IDCANCEL});
}

// A port that opens to something else than a serial device: the window words the
// port layer's reason in its own language (the catalog's), not the layer's English.
TEST_F(PresenterTest, APortFailureIsWordedByTheWindowsCatalog) {
    const auto notAPort = sandbox_.root() / "not-a-port";
    { std::ofstream(notAPort) << "a plain file"; }
    sandbox_.mapPort("COM11 = " + notAPort.string());
    Store(catalog::Window::PortOpenFailed, "%1: %2");
    Store(catalog::Window::PortNotSerial, "シリアル ポートではありません。");
    WizardPresenter& presenter = Started();
    widgets_.fields[Field::PortEdit] = "COM11";
    presenter.OnSelectFile();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!widgets_.posted.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(widgets_.posted.load());
    presenter.OnIdentificationDone(widgets_.identified);
    ASSERT_EQ(widgets_.identified, upgrade::SelectOutcome::PortFailed);
    ASSERT_EQ(widgets_.boxes.size(), 1u);
    EXPECT_EQ(widgets_.boxes[0], std::make_pair(MessageKind::Warning, std::string("COM11: シリアル ポートではありません。")));
}

}  // namespace

// ---- The loader's passes in the window ----------------------------------------------

namespace {

// A clock whose ticks the test sets; pauses are short.
class ManualClock : public platform::Clock {
public:
    void sleepMs(uint32_t) override {}
    uint32_t tickCountMs() override { return now.load(); }
    std::atomic<uint32_t> now{0};
};

// A TI-TXT text of `lines` data lines of 16 bytes, and the characters up to the end of
// each line (what the loader reports after reading it).
struct Image {
    std::string text;
    std::vector<int> lineEnds;
};
Image SixteenByteLines(int lines) {
    Image image{"@4000\r\n", {}};
    for (int i = 0; i < lines; ++i) {
        image.text += "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
        image.lineEnds.push_back(static_cast<int>(image.text.size()));
    }
    image.text += "q\r\n";
    return image;
}

TEST(TransferMeter, FollowsTheBytesOfEachPassAndTheRateSoFar) {
    const Image image = SixteenByteLines(10);  // 160 bytes
    dialog::TransferMeter meter;
    meter.Begin(image.text, 2);
    EXPECT_TRUE(meter.Active());
    // Nothing before the first pass, whatever the loader reports (its patch).
    meter.CharsRead(image.lineEnds[4]);
    EXPECT_EQ(meter.At(0).permille, 0);
    EXPECT_EQ(meter.At(0).bytesSent, 0u);
    EXPECT_FALSE(meter.At(0).secondsLeft);

    struct Case {
        int pass;
        int lines;        // read in the pass
        uint32_t nowMs;
        int permille;     // of both passes
        uint32_t bytes;
        uint32_t secondsLeft;
    };
    // The first pass starts at 1000 ms; 80 bytes in 4 s leave 240 at that rate: 12 s.
    const Case cases[] = {
        {0, 5, 5000, 250, 80, 12},
        {0, 10, 9000, 500, 160, 8},
        {1, 0, 9000, 500, 0, 8},  // the verify pass starts over, the bar does not
        {1, 10, 17000, 1000, 160, 0},
    };
    meter.StartPass(0, 1000);
    int pass = 0;
    for (const Case& c : cases) {
        if (c.pass != pass) meter.StartPass(pass = c.pass, c.nowMs);
        meter.CharsRead(c.lines == 0 ? 0 : image.lineEnds[c.lines - 1]);
        const dialog::TransferState state = meter.At(c.nowMs);
        EXPECT_EQ(state.permille, c.permille) << c.nowMs;
        EXPECT_EQ(state.bytesSent, c.bytes) << c.nowMs;
        EXPECT_EQ(state.bytesTotal, 160u);
        ASSERT_TRUE(state.secondsLeft);
        EXPECT_EQ(*state.secondsLeft, c.secondsLeft) << c.nowMs;
    }
    EXPECT_EQ(dialog::ProgressText("%1 % %2/%3 %4", meter.At(17000)), "100 % 160/160 0:00");
    dialog::TransferState slow{123, 10, 160, 754};
    EXPECT_EQ(dialog::ProgressText("%1 % %2/%3 %4", slow), "12 % 10/160 12:34");
    EXPECT_EQ(dialog::ProgressText("%4", dialog::TransferState{}), "--:--");
    meter.End();
    EXPECT_FALSE(meter.Active());
}

TEST_F(PresenterTest, TheBarAndItsTextFollowTheBytesSentNotTheTicks) {
    ManualClock clock;
    platform::ScopedClock useClock(clock);
    Store(catalog::Window::ProgressText, "%1 % %2/%3 %4");
    WizardPresenter& presenter = Started();
    upgrade::WizardSession& s = presenter.Session();
    const Image image = SixteenByteLines(10);
    presenter.OnUpgrade();  // reads the bar's text and the verify setting; fails at once without an image
    s.JoinWorker();
    s.m_bVerify = 0;  // programming alone: the bar's whole range
    presenter.SetProgressRange(20);

    // Before a run's passes the tick steps the bar as it always did.
    s.m_nTick = 0;
    presenter.OnTimer(upgrade::kProgressTimerId);
    EXPECT_EQ(widgets_.barPos, 1);
    EXPECT_EQ(widgets_.barText, "");

    // What the run tells the window, in its order.
    s.m_imageRead(image.text);
    presenter.OnTimer(upgrade::kProgressTimerId);
    EXPECT_EQ(widgets_.barPos, 0);
    clock.now = 1000;
    s.m_programPassStarting();
    for (int tick = 0; tick < 3; ++tick) {
        clock.now += 1000;
        presenter.OnTimer(upgrade::kProgressTimerId);
        EXPECT_EQ(widgets_.barText, "0 % 0/160 --:--");
        EXPECT_EQ(widgets_.barPos, 0);
    }
    s.m_progressHook->SetProgressPos(image.lineEnds[3]);  // 64 bytes, 3 s after the start
    presenter.OnTimer(upgrade::kProgressTimerId);
    EXPECT_EQ(widgets_.barText, "40 % 64/160 0:04");
    EXPECT_EQ(widgets_.barPos, 8);
    presenter.OnTimer(upgrade::kProgressTimerId);
    EXPECT_EQ(widgets_.barText, "40 % 64/160 0:04");
    s.m_progressHook->SetProgressPos(image.lineEnds[9]);
    presenter.OnTimer(upgrade::kProgressTimerId);
    EXPECT_EQ(widgets_.barText, "100 % 160/160 0:00");
    EXPECT_EQ(widgets_.barPos, 20);
}

TEST_F(PresenterTest, FileSaysItAsksTheInterfaceUntilTheIdentificationEnds) {
    WizardPresenter& presenter = Started();
    widgets_.lines = {"an earlier line"};
    widgets_.fields[Field::PortEdit].clear();
    presenter.OnSelectFile();
    EXPECT_EQ(widgets_.lines, (std::vector<std::string>{"an earlier line", "AskingInterface"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!widgets_.posted.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(widgets_.posted.load());
    presenter.OnIdentificationDone(widgets_.identified);
    EXPECT_EQ(widgets_.lines, std::vector<std::string>{"an earlier line"});
}

// Whole runs of the window's logic against the simulated interface: File, then
// Upgrade, the worker's calls carried out on its own thread.

namespace fs = std::filesystem;
using dialog::CloseAnswer;
using dialog::RunPhase;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST_F(PresenterTest, CopyPutsEveryLineOfTheStatusListOnTheClipboard) {
    WizardPresenter& presenter = Started();
    SwitchRecoveryOn("QVF0012345");  // the list's first line
    presenter.AddStatusLine("Serial number:");
    presenter.AddStatusLine("");
    presenter.AddStatusLine("QVF0012345  \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    presenter.OnCopy();
    EXPECT_TRUE(presenter.OnSysCommand(dialog::kCommandCopy));
    const std::string all = "RecoveryStatusLine\nSerial number:\n\nQVF0012345  \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n";
    EXPECT_EQ(widgets_.clipboard, (std::vector<std::string>{all, all}));
    EXPECT_TRUE(widgets_.ended.empty());
}

TEST(DecideClose, EachStateClosesAsksOrRefusesWithWhereTheInterfaceStands) {
    struct Case {
        dialog::CloseState state;
        CloseAnswer answer;
        OwnText words;
    };
    const Case cases[] = {
        {{false, RunPhase::None, false}, CloseAnswer::Close, OwnText::CloseQuestion},
        {{false, RunPhase::None, true}, CloseAnswer::Ask, OwnText::CloseQuestion},
        {{true, RunPhase::None, false}, CloseAnswer::Refuse, OwnText::CloseWhileIdentifying},
        {{true, RunPhase::None, true}, CloseAnswer::Refuse, OwnText::CloseWhileIdentifying},
        {{false, RunPhase::BeforeErase, true}, CloseAnswer::Refuse, OwnText::CloseBeforeErase},
        {{false, RunPhase::Erasing, true}, CloseAnswer::Refuse, OwnText::CloseAfterErase},
        {{false, RunPhase::Succeeded, true}, CloseAnswer::Refuse, OwnText::CloseAfterSuccess},
    };
    for (const Case& c : cases) {
        const dialog::CloseDecision d = dialog::DecideClose(c.state);
        EXPECT_EQ(d.answer, c.answer) << static_cast<int>(c.words);
        if (d.answer != CloseAnswer::Close) {
            EXPECT_EQ(d.words, c.words);
        }
    }
}

TEST_F(PresenterTest, ClosingWithAnImageChosenAsksAndARefusalIsSaidOnce) {
    WizardPresenter& presenter = Started();
    // Idle without an image: at once, as before.
    presenter.OnCancel();
    EXPECT_EQ(widgets_.ended, std::vector<int>{app::IDCANCEL});
    EXPECT_TRUE(widgets_.questions.empty());

    widgets_.ended.clear();
    presenter.Session().m_strImagePath = sandbox_.root().string() + "/Image/Forte/QVF-2.4.mbl";
    widgets_.yesNo = {false, true};
    presenter.OnOK();  // No: the window stays
    EXPECT_TRUE(widgets_.ended.empty());
    presenter.OnCancel();  // Yes
    EXPECT_EQ(widgets_.ended, std::vector<int>{app::IDCANCEL});
    ASSERT_EQ(widgets_.questions.size(), 2u);
    EXPECT_EQ(widgets_.questions[0], std::make_pair(Question::Close, std::string("close with QVF-2.4.mbl chosen?")));

    // A run that has not erased yet: every way out adds the reason, once.
    widgets_.ended.clear();
    widgets_.questions.clear();
    presenter.Session().m_bBusy = 1;
    presenter.OnOK();
    presenter.OnCancel();
    presenter.OnSysCommand(dialog::kCommandClose);
    EXPECT_TRUE(widgets_.ended.empty());
    EXPECT_TRUE(widgets_.questions.empty());
    EXPECT_EQ(widgets_.lines, std::vector<std::string>{"running: nothing erased"});
    presenter.Session().m_bBusy = 0;
}

// A run through the window against the simulated interface.
class PresenterRunTest : public PresenterTest {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        PresenterTest::SetUp();
        sim_ = std::make_unique<sim::ScopedSim>("presenter", std::make_shared<sim::QuillonSim>());
        sandbox_.mapPort("COM11 = " + sim_->portName());
        const fs::path image = sandbox_.write("Image/Forte/QVF-test.mbl",
                                              sim::buildTiTxt(sim::patternImage(0x4000, 3000, 7)));
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", sandbox_.root() / "PATCH.TXT");
        app_.m_strPatchPath = app::NativeFromUtf8((sandbox_.root() / "PATCH.TXT").string());
        widgets_.openPath = image.string();
        // The loader's failure lines show what it refused.
        Store(catalog::UpgradeList::ProgrammingFailed, "UpgradeList13: %s");
    }
    void TearDown() override {
        presenter_.reset();
        sim_.reset();
    }

    // File and Upgrade, as the technician presses them; the run's ending.
    upgrade::RunOutcome Run() {
        WizardPresenter& presenter = Started();
        widgets_.fields[Field::PortEdit] = "COM11";
        widgets_.fields[Field::PortList] = "COM11";
        presenter.Session().m_bWin9x = 0;
        presenter.OnSelectFile();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!widgets_.posted.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(widgets_.posted.load());
        presenter.OnIdentificationDone(widgets_.identified);
        EXPECT_EQ(widgets_.identified, upgrade::SelectOutcome::Chosen);
        presenter.OnUpgrade();
        presenter.Session().JoinWorker();
        return presenter.Session().m_lastOutcome;
    }
    // The pass lines of the run, in their order.
    std::vector<std::string> Passes() const {
        std::vector<std::string> passes;
        for (const std::string& line : widgets_.lines) {
            if (line == "ErasingPass" || line == "ProgrammingPass" || line == "VerifyingPass") passes.push_back(line);
        }
        return passes;
    }
    bool Shows(const std::string& text) const {
        return std::find(widgets_.lines.begin(), widgets_.lines.end(), text) != widgets_.lines.end();
    }

    fs::path LogPath() const { return sandbox_.root() / "state" / "quillon-upgrade" / "runs.log"; }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::ScopedSim> sim_;
};

TEST_F(PresenterRunTest, ARunVerifiesByDefaultNamingEachPassAsItStarts) {
    ASSERT_EQ(Run(), upgrade::RunOutcome::Succeeded);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"ErasingPass", "ProgrammingPass", "VerifyingPass"}));
    // The identification had ended when the Open dialog opened.
    EXPECT_FALSE(std::count(widgets_.linesAtOpen.begin(), widgets_.linesAtOpen.end(), "AskingInterface"));
    EXPECT_EQ(widgets_.barText, "ProgressText");  // the catalog's text, with nothing to fill in
    EXPECT_EQ(sim_->device().mode(), sim::Mode::Firmware);
}

TEST_F(PresenterRunTest, TheTechniciansSettingSkipsTheVerifyPass) {
    for (const platform::RegValue& skip : {platform::RegValue{"Verify", platform::kRegSz, "0"},
                                            platform::RegValue{"Verify", platform::kRegDword, std::string(4, '\0')}}) {
        ASSERT_EQ(platform::regSetValue(platform::RegRoot::CurrentUser, app_.RegistryBaseKey(), skip),
                  platform::RegStatus::Ok);
        widgets_.lines.clear();
        widgets_.posted = false;
        ASSERT_EQ(Run(), upgrade::RunOutcome::Succeeded);
        EXPECT_EQ(Passes(), (std::vector<std::string>{"ErasingPass", "ProgrammingPass"}));
        presenter_.reset();
        sim_.reset();  // a fresh interface for the next run
        sim_ = std::make_unique<sim::ScopedSim>("presenter", std::make_shared<sim::QuillonSim>());
    }
}

TEST_F(PresenterRunTest, AVerifyMismatchFailsTheRunNamingTheAddress) {
    sim::Faults faults;
    faults.stuckFlashAddress = 0x4123;
    sim_->device().setFaults(faults);
    ASSERT_EQ(Run(), upgrade::RunOutcome::VerifyFailed);
    EXPECT_TRUE(Shows("UpgradeList13: the flash differs from the image at 0x4123"));
    EXPECT_EQ(Passes(), (std::vector<std::string>{"ErasingPass", "ProgrammingPass", "VerifyingPass"}));
    EXPECT_EQ(widgets_.barText, "");  // a failed run leaves no figures
}

TEST_F(PresenterRunTest, ARunAppendsItsLineToTheRunLogAndItsStepsToTheJournal) {
    sandbox_.write("state/quillon-upgrade/runs.log", "{\"earlier\":1}\n");
    ASSERT_EQ(Run(), upgrade::RunOutcome::Succeeded);
    EXPECT_EQ(presenter_->RunLogPath(), LogPath().string());
    const std::vector<std::string> log = LinesOf(ReadAll(LogPath()));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "{\"earlier\":1}");
    for (const char* field : {"\"program\":\"wizard\"", "\"port\":\"COM11\"", "\"model\":\"Quillon Forte\"",
                              "\"serial_before\":\"QVF0012345\"", "\"serial_after\":\"QVF0012345\"",
                              "\"result\":\"succeeded\"", "\"erased\":true", "QVF-test.mbl", "\"image_sha256\":\""}) {
        EXPECT_NE(log[1].find(field), std::string::npos) << field << " in " << log[1];
    }
    const std::string journal = ReadAll(sandbox_.root() / "state" / "journal");
    EXPECT_NE(journal.find("\"state\":\"erasing\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"status\":\"succeeded\""), std::string::npos) << journal;
    // A success leaves the window to its close timer: still refused until then.
    presenter_->OnCancel();
    EXPECT_TRUE(widgets_.ended.empty());
    EXPECT_EQ(widgets_.lines.back(), "upgraded: closing by itself");
}

TEST_F(PresenterRunTest, ALogThatCannotBeWrittenIsAStatusLineAndTheRunStillSucceeds) {
    // A folder where the log's folder should be.
    sandbox_.write("state/quillon-upgrade", "not a folder");
    ASSERT_EQ(Run(), upgrade::RunOutcome::Succeeded);
    ASSERT_FALSE(widgets_.lines.empty());
    EXPECT_EQ(widgets_.lines.back().rfind("no log line: ", 0), 0u) << widgets_.lines.back();
    EXPECT_NE(widgets_.lines.back().find("runs.log"), std::string::npos) << widgets_.lines.back();
    EXPECT_EQ(sim_->device().storedSerial(), "QVF0012345");
}

// A run past its first erase: closing meanwhile names the serial number the
// interface would lose; once the run has ended, the window closes.
TEST_F(PresenterTest, ARunPastItsEraseRefusesToCloseNamingTheSerialNumber) {
    WizardPresenter& presenter = Started();
    presenter.Session().m_strSerial = "QVF0012345";
    presenter.Session().m_bBusy = 1;
    ASSERT_TRUE(presenter.Session().m_runStep(upgrade::RunStep::Erasing));
    presenter.OnCancel();
    EXPECT_TRUE(widgets_.ended.empty());
    EXPECT_EQ(widgets_.lines.back(), "erased: QVF0012345 would be lost");
    presenter.Session().m_bBusy = 0;
    presenter.Session().m_lastOutcome = upgrade::RunOutcome::PasswordFailed;
    presenter.Session().m_runStep(upgrade::RunStep::Ended);
    presenter.OnCancel();
    EXPECT_EQ(widgets_.ended, std::vector<int>{app::IDCANCEL});
}

}  // namespace

namespace {

platform::SerialPortInfo Port(const std::string& name, const std::string& description) {
    return {name, "/dev/" + name, description, false};
}

// The port drop-down over a list of the machine's ports that the test changes.
class PortChoiceTest : public PresenterTest {
protected:
    WizardPresenter& StartedWithPorts() {
        presenter_ = std::make_unique<WizardPresenter>(widgets_, app_);
        presenter_->SetPortLister([this] { return ports_; });
        presenter_->OnInitDialog();
        return *presenter_;
    }
    int IndexOf(const std::string& prefix) const {
        for (std::size_t i = 0; i < widgets_.portEntries.size(); ++i) {
            if (widgets_.portEntries[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        }
        return -1;
    }
    void Choose(const std::string& port) {
        widgets_.portSelected = IndexOf(port + " ");
        if (widgets_.portSelected < 0) widgets_.portSelected = IndexOf(port);
        presenter_->OnPortChosen();
    }

    std::vector<platform::SerialPortInfo> ports_{Port("COM3", "FT232R USB UART (0403:6001)"),
                                                 Port("COM10", "CP2102 USB to UART (10c4:ea60)"),
                                                 Port("COM7", "COM7")};
};

TEST_F(PortChoiceTest, EveryListedPortIsOfferedWithItsDescriptionAndTheDiscoverysChoiceIsChosen) {
    WizardPresenter& presenter = StartedWithPorts();
    EXPECT_TRUE(widgets_.portList);
    EXPECT_EQ(widgets_.portEntries, (std::vector<std::string>{"COM3 - FT232R USB UART (0403:6001)",
                                                              "COM10 - CP2102 USB to UART (10c4:ea60)", "COM7"}));
    // The last port whose name does not end in 0 is the default, not a limit.
    const bool win9x = presenter.Session().m_bWin9x != 0;
    EXPECT_EQ(presenter.Session().PortName(), win9x ? "" : "COM7");
    EXPECT_TRUE(widgets_.timers[dialog::kPortListTimerId]);
    Choose("COM10");
    EXPECT_EQ(presenter.Session().PortName(), "COM10");
    EXPECT_EQ(presenter.ChosenPort(), "COM10");
}

TEST_F(PortChoiceTest, TheIdleRelistKeepsTheChoiceAlsoWhenItsPortVanishes) {
    WizardPresenter& presenter = StartedWithPorts();
    Choose("COM10");
    const int fillings = widgets_.portFillings;
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(widgets_.portFillings, fillings) << "an unchanged list is left alone (an open drop-down stays open)";

    // A port comes in front: the choice moves with its entry.
    ports_.insert(ports_.begin(), Port("COM4", "Prolific PL2303 (067b:2303)"));
    presenter.OnTimer(dialog::kPortListTimerId);
    ASSERT_EQ(widgets_.portEntries.size(), 4u);
    EXPECT_EQ(widgets_.portEntries[0], "COM4 - Prolific PL2303 (067b:2303)");
    EXPECT_EQ(presenter.Session().PortName(), "COM10");

    // The chosen port goes: it stays chosen, without its description, until the
    // technician picks another; back again, it has its description again.
    const platform::SerialPortInfo com10 = ports_[2];
    ports_.erase(ports_.begin() + 2);
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(widgets_.portEntries,
              (std::vector<std::string>{"COM4 - Prolific PL2303 (067b:2303)", "COM3 - FT232R USB UART (0403:6001)",
                                        "COM7", "COM10"}));
    EXPECT_EQ(presenter.Session().PortName(), "COM10");
    ports_.push_back(com10);
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(widgets_.portEntries.back(), "COM10 - CP2102 USB to UART (10c4:ea60)");
    EXPECT_EQ(presenter.Session().PortName(), "COM10");
    Choose("COM3");
    ports_.pop_back();
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(IndexOf("COM10"), -1) << "a port not chosen goes with the list";

    // Never while a run uses the port.
    presenter.Session().m_bBusy = 1;
    ports_.clear();
    const int before = widgets_.portFillings;
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(widgets_.portFillings, before);
    presenter.Session().m_bBusy = 0;
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(widgets_.portEntries, std::vector<std::string>{"COM3"});
}

TEST_F(PortChoiceTest, APortThatAppearsWhereNoneWasIsChosenAsAtStart) {
    ports_.clear();
    WizardPresenter& presenter = StartedWithPorts();
    EXPECT_TRUE(widgets_.portEntries.empty());
    EXPECT_EQ(presenter.Session().PortName(), "");
    ports_ = {Port("COM20", "CP2102"), Port("COM5", "FT232R")};
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(presenter.Session().PortName(), presenter.Session().m_bWin9x ? "" : "COM5");
}

TEST_F(PortChoiceTest, OnWindows98WithoutADeviceMapTheNamesSuchAMachineHasAreOffered) {
#ifdef _WIN32
    GTEST_SKIP() << "the system's own version decides the way here; the compatibility setting is the POSIX build's";
#endif
    ASSERT_EQ(platform::regSetValue(platform::RegRoot::CurrentUser,
                                    "Software\\Quillon\\Compatibility\\" + platform::programName(),
                                    {"Version", platform::kRegSz, "98"}),
              platform::RegStatus::Ok);
    ports_ = {{"COM5", "sim:five", "port map ports, line 1", true}};
    WizardPresenter& presenter = StartedWithPorts();
    ASSERT_EQ(presenter.Session().m_bWin9x, 1);
    ASSERT_EQ(widgets_.portEntries.size(), 16u);
    EXPECT_EQ(widgets_.portEntries[0], "COM1");
    EXPECT_EQ(widgets_.portEntries[4], "COM6") << "COM5 is the map's";
    EXPECT_EQ(widgets_.portEntries[15], "COM5 - port map ports, line 1");
    EXPECT_EQ(presenter.Session().PortName(), "") << "nothing chosen at start";
    // A machine that lists its ports gets those alone.
    ports_.insert(ports_.begin(), Port("COM2", "Communications Port"));
    presenter.OnTimer(dialog::kPortListTimerId);
    EXPECT_EQ(widgets_.portEntries, (std::vector<std::string>{"COM2 - Communications Port", "COM5 - port map ports, line 1"}));
}

constexpr uint16_t kImageStart = 0x4000;

// File and Upgrade against the simulated interface on COM10, which the port map
// names and the window offers but does not choose by itself.
class ImageChoiceTest : public PresenterTest {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        PresenterTest::SetUp();
        PlugIn("Quillon Forte", "QVF0012345");
        sandbox_.mapPort("COM10 = sim:presenter");
        const fs::path root = sandbox_.root();
        image_ = sim::patternImage(kImageStart, 3000, 7);
        for (const char* path : {"Image/Forte/QVF-test.mbl", "Image/Tenor/QVT-test.mbl"}) {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary) << sim::buildTiTxt(image_);
        }
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", root / "PATCH.TXT");
        app_.m_strPatchPath = app::NativeFromUtf8((root / "PATCH.TXT").string());
    }
    void TearDown() override {
        if (presenter_) presenter_->Session().JoinWorker();
        presenter_.reset();
        sim_.reset();
    }
    // Another interface on the same port: the old one unplugged, this one plugged in.
    void PlugIn(const std::string& model, const std::string& serial) {
        sim_.reset();
        sim::Config config;
        config.model = model;
        config.serial = serial;
        sim_ = std::make_unique<sim::ScopedSim>("presenter", std::make_shared<sim::QuillonSim>(config));
    }
    WizardPresenter& StartedOnCom10() {
        WizardPresenter& presenter = Started();
        // The machine's own ports (Wine has some), then the map's.
        if (widgets_.portEntries.empty()) {
            ADD_FAILURE() << "no port offered";
            return presenter;
        }
        EXPECT_EQ(widgets_.portEntries.back().rfind("COM10 - port map ", 0), 0u) << widgets_.portEntries.back();
        EXPECT_NE(presenter.Session().PortName(), "COM10") << "COM10 is offered, not chosen by itself";
        widgets_.portSelected = static_cast<int>(widgets_.portEntries.size()) - 1;
        presenter.OnPortChosen();
        return presenter;
    }
    upgrade::SelectOutcome File(const std::string& image) {
        widgets_.openPath = (sandbox_.root() / image).string();
        widgets_.posted = false;
        presenter_->OnSelectFile();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!widgets_.posted.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(widgets_.posted.load());
        presenter_->OnIdentificationDone(widgets_.identified);
        return widgets_.identified;
    }
    upgrade::RunOutcome Upgrade() {
        presenter_->OnUpgrade();
        presenter_->Session().JoinWorker();
        return presenter_->Session().m_lastOutcome;
    }
    bool Enabled(upgrade::Button button) { return widgets_.buttons[button]; }
    void ExpectAsBeforeFile() {
        EXPECT_EQ(widgets_.fields[Field::FileName], "");
        EXPECT_EQ(widgets_.fields[Field::Kind], "");
        EXPECT_EQ(widgets_.fields[Field::Serial], "");
        EXPECT_EQ(presenter_->Session().m_strImagePath, "");
        EXPECT_EQ(presenter_->Session().m_strPortTarget, "") << "the port is no longer pinned";
        EXPECT_FALSE(Enabled(upgrade::Button::Upgrade));
        EXPECT_TRUE(Enabled(upgrade::Button::File));
        EXPECT_TRUE(Enabled(upgrade::Button::Exit));
    }

    // Long pauses shortened twenty-fold, as in the worker's tests.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::ScopedSim> sim_;
    std::vector<sim::ImageBlock> image_;
};

TEST_F(ImageChoiceTest, FileUsesTheChosenCom10AndStaysAvailableToChooseAgain) {
    StartedOnCom10();
    ASSERT_EQ(File("Image/Forte/QVF-test.mbl"), upgrade::SelectOutcome::Chosen);
    EXPECT_EQ(widgets_.fields[Field::Kind], "Quillon Forte");
    EXPECT_EQ(widgets_.fields[Field::FileName], "QVF-test.mbl");
    EXPECT_TRUE(Enabled(upgrade::Button::Upgrade));
    EXPECT_TRUE(Enabled(upgrade::Button::File)) << "File stays available until Upgrade starts";

    // Choosing again replaces model and image.
    PlugIn("Quillon Tenor", "QVT0000042");
    ASSERT_EQ(File("Image/Tenor/QVT-test.mbl"), upgrade::SelectOutcome::Chosen);
    EXPECT_EQ(widgets_.fields[Field::Kind], "Quillon Tenor");
    EXPECT_EQ(widgets_.fields[Field::FileName], "QVT-test.mbl");
    EXPECT_EQ(presenter_->Session().m_strImagePath, (sandbox_.root() / "Image/Tenor/QVT-test.mbl").string());

    // A File that takes no image leaves none.
    widgets_.boxes.clear();
    EXPECT_EQ(File("Image/Forte/QVF-test.mbl"), upgrade::SelectOutcome::NotForModel);
    ExpectAsBeforeFile();
}

TEST_F(ImageChoiceTest, ARunRefusedBeforeTheEraseReturnsTheWindowToBeforeFile) {
    WizardPresenter& presenter = StartedOnCom10();
    ASSERT_EQ(File("Image/Forte/QVF-test.mbl"), upgrade::SelectOutcome::Chosen);
    // Another model swapped in after File.
    PlugIn("Quillon Tenor", "QVT0000042");
    EXPECT_EQ(Upgrade(), upgrade::RunOutcome::WrongModel);
    EXPECT_FALSE(presenter.Session().m_bErased);
    ExpectAsBeforeFile();
    EXPECT_EQ(presenter.Session().PortName(), "COM10") << "the port chosen stays chosen";

    // File again finds the new model; its image upgrades it.
    ASSERT_EQ(File("Image/Tenor/QVT-test.mbl"), upgrade::SelectOutcome::Chosen);
    EXPECT_EQ(widgets_.fields[Field::Kind], "Quillon Tenor");
    EXPECT_EQ(Upgrade(), upgrade::RunOutcome::Succeeded);
    EXPECT_EQ(sim_->device().storedSerial(), "QVT0000042");
}

TEST_F(ImageChoiceTest, AFailureAfterTheEraseKeepsTheImageForARetry) {
    WizardPresenter& presenter = StartedOnCom10();
    ASSERT_EQ(File("Image/Forte/QVF-test.mbl"), upgrade::SelectOutcome::Chosen);
    sim::Faults faults;
    faults.nakCommand = sim::CommandTrigger{0x12, 3};  // the fourth block write refused
    sim_->device().setFaults(faults);
    EXPECT_EQ(Upgrade(), upgrade::RunOutcome::ProgramFailed);
    EXPECT_TRUE(presenter.Session().m_bErased);
    EXPECT_EQ(widgets_.fields[Field::FileName], "QVF-test.mbl");
    EXPECT_EQ(presenter.Session().m_strImagePath, (sandbox_.root() / "Image/Forte/QVF-test.mbl").string());
    EXPECT_TRUE(Enabled(upgrade::Button::Upgrade));
    EXPECT_FALSE(Enabled(upgrade::Button::File)) << "an erased interface answers no identification";

    // The same image again, in recovery: the erased interface runs no firmware.
    sim_->device().setFaults({});
    SwitchRecoveryOn("QVF0012345");
    EXPECT_EQ(Upgrade(), upgrade::RunOutcome::Succeeded);
    EXPECT_EQ(sim_->device().storedSerial(), "QVF0012345");
}

}  // namespace
