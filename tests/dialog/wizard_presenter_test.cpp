// The wizard window's logic against a recording stand-in for a toolkit's widgets:
// the texts with every %n filled, the window menu's route from a right-click or a
// key to the menu and from its entries to the commands, the kinds of the message
// boxes, and the ways the window ends or refuses to.
#include "dialog/wizard_presenter.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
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
    std::optional<std::string> AskImageFile(const std::string&, const std::string&) override { return std::nullopt; }
    void RunAbout() override { ++aboutRuns; }
    void PopUpWindowMenu(std::optional<ScreenPoint> at) override { menuOpenings.push_back(at); }
    void EndWindow(int result) override { ended.push_back(result); }
    std::string OwnWords(OwnText text) override {
        switch (text) {
        case OwnText::InterruptedRun: return "interrupted %1 %2 %3";
        case OwnText::InterruptedRunSerial: return " (%1 of %2 on %3)";
        case OwnText::PlaceholderQuestion: return "write %1? %1 has no number of its own";
        }
        return {};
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
    // No port in the port field: the identification has none to open.
    widgets_.fields[Field::PortEdit].clear();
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
