// The wizard window's logic against a recording stand-in for a toolkit's widgets:
// the texts with every %n filled, the window menu's route from a right-click or a
// key to the menu and from its entries to the commands, the kinds of the message
// boxes, and the ways the window ends or refuses to.
#include "dialog/wizard_presenter.h"

#include "platform/registry/registry.h"
#include "platform/system/clock.h"
#include "platform/system/system.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"
#include "upgrade/upgrade_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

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
    std::optional<std::string> AskImageFile(const std::string&, const std::string&) override { return imageFile; }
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
    void SetPortChoices(const std::vector<std::string>& entries, int selected) override {
        portEntries = entries;
        portSelected = selected;
        ++portFillings;
    }
    int ChosenPortIndex() override { return portSelected; }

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
    std::optional<std::string> imageFile;  // what the Open dialog answers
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
        widgets_.imageFile = (sandbox_.root() / image).string();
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
