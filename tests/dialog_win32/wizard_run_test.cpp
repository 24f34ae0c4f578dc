// Whole runs through the Windows window against the simulated interface, by
// clicking its buttons: File identifies the interface and the Open dialog takes the
// image, Upgrade programs it, the success message is answered and the close timer
// ends the window with IDOK; a failed run leaves the window to be left.  The port
// is COM11, which the port map gives the simulated interface.
#include "win32_wizard_support.h"

#include "dialog/win32/win_text.h"
#include "platform/system/clock.h"
#include "res/win32/resource_ids.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/fake_rfc2217_server.h"

#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

const std::string kSerial = "QVF0012345";
constexpr uint16_t kImageStart = 0x4000;
// The Open dialog's file-name field: the combo box of the Explorer-style dialog, or
// the edit field of the older one.
constexpr int kOpenFileNameCombo = 0x47C;
constexpr int kOpenFileNameEdit = 0x480;

class RunTest : public WizardTest {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        WizardTest::SetUp();
        UseKeyCatalog();
        sim_ = std::make_unique<sim::ScopedSim>("dialog", std::make_shared<sim::QuillonSim>());
        MapPort("COM11 = " + sim_->portName());
        image_ = sim::patternImage(kImageStart, 3000, 7);
        imagePath_ = root() / "Image" / "Forte" / "QVF-test.mbl";
        fs::create_directories(imagePath_.parent_path());
        std::ofstream(imagePath_, std::ios::binary) << sim::buildTiTxt(image_);
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", root() / "PATCH.TXT");
        Start();
        // The port the discovery chooses on a machine whose last port is COM11,
        // chosen in the drop-down all the same (its entry starts with the name).
        SendMessageA(Item(IDC_PORT_LIST), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>("COM11"));
        ASSERT_EQ(dlg_->Session().PortName(), "COM11");
    }

    void TearDown() override {
        run_.reset();
        dlg_.reset();
        sim_.reset();
        WizardTest::TearDown();
    }

    // The status lines without the empty lines the ANSI program puts between them.
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        const HWND list = Item(IDC_STATUS);
        const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            std::string line = dialog::win::ListString(list, i);
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

    bool ImageIsInFlash() const {
        for (const auto& block : image_) {
            if (sim_->device().readMemory(block.address, block.bytes.size()) != block.bytes) return false;
        }
        return true;
    }

    // The port field the run reads, and the one thing that must not change under a
    // run: the recovery serial number.
    bool PortAndRecoveryUsable() const {
        const HMENU menu = GetSystemMenu(run_->Window(), FALSE);
        return IsWindowEnabled(Item(IDC_PORT_LIST)) &&
               !(GetMenuState(menu, IDM_RECOVERY, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
    }

    // File, as the user presses it: the identification, then the Open dialog, in
    // which the image's path is typed and taken.
    void ChooseTheImage() {
        Click(IDC_FILE);
        EXPECT_FALSE(IsWindowEnabled(Item(IDC_FILE)));
        HWND open = WaitForOwnedDialog(run_->Window(), IDOK);
        ASSERT_NE(open, nullptr) << "no Open dialog";
        HWND name = GetDlgItem(open, kOpenFileNameCombo);
        if (!name) name = GetDlgItem(open, kOpenFileNameEdit);
        ASSERT_NE(name, nullptr);
        SetWindowTextW(name, imagePath_.wstring().c_str());
        Answer(open, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return !dlg_->Identifying(); }));
        EXPECT_EQ(Text(Item(IDC_KIND)), "Quillon Forte");
        EXPECT_EQ(Text(Item(IDC_FILE_NAME)), "QVF-test.mbl");
        EXPECT_EQ(dlg_->Session().m_strImagePath, imagePath_.string());
        EXPECT_TRUE(IsWindowEnabled(Item(IDC_UPGRADE)));
        EXPECT_TRUE(IsWindowEnabled(Item(IDC_FILE))) << "File stays available until Upgrade starts";
    }

    // The next message box of the window: its text once answered with OK.  Its
    // icon is the system's for `icon` (IDI_INFORMATION, ...).
    std::string AnswerMessage(LPCSTR icon) {
        const HWND box = WaitForOwnedDialog(run_->Window(), 0xFFFF);
        if (!box) return "(no message)";
        EXPECT_EQ(Text(box), "Quillon Upgrade Wizard");
        EXPECT_EQ(MessageIcon(box), LoadIconA(nullptr, icon));
        const std::string text = MessageText(box);
        Answer(box, IDOK);
        return text;
    }

    // Long pauses shortened twenty-fold; none under 2 ms, so that the answer polls
    // leave the reader thread time to deliver even on a busy machine.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::ScopedSim> sim_;
    std::vector<sim::ImageBlock> image_;
    fs::path imagePath_;
};

TEST_F(RunTest, FileThenUpgradeProgramsTheImageAndTheCloseTimerEndsWithIdOk) {
    ChooseTheImage();
    EXPECT_TRUE(PortAndRecoveryUsable());
    Click(IDC_UPGRADE);
    EXPECT_EQ(dlg_->Session().m_bBusy.load(), 1);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_FILE)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDOK)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_UPGRADE)));
    EXPECT_FALSE(PortAndRecoveryUsable());

    // The window as the success message shows over it.
    ASSERT_NE(WaitForOwnedDialog(run_->Window(), 0xFFFF), nullptr);
    const std::vector<std::string> lines = StatusLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "UpgradeList1");
    EXPECT_EQ(lines.back(), "UpgradeList18");
    EXPECT_EQ(Text(Item(IDC_SERIAL)), kSerial);
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0),
              SendMessageW(Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0));
    EXPECT_EQ(AnswerMessage(IDI_INFORMATION), "prjProDlg4");
    EXPECT_EQ(run_->WaitForEnd(), IDOK);

    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(sim_->device().storedSerial(), kSerial);
    EXPECT_FALSE(dlg_->SerialPortOpen());
    EXPECT_FALSE(dlg_->TimerActive(upgrade::kCloseTimerId));
}

TEST_F(RunTest, TheBarShowsTheBytesSentAndTheRunVerifies) {
    app_->StoreCatalogText(app::NativeFromUtf8("%1 % %2/%3 %4"), catalog::Window::ProgressText.section,
                           catalog::Window::ProgressText.index);
    app_->StoreCatalogText(app::NativeFromUtf8("VerifyingPass"), catalog::Window::VerifyingPass.section,
                           catalog::Window::VerifyingPass.index);
    ChooseTheImage();
    Click(IDC_UPGRADE);
    // The window as the success message shows over it: the bar's own text says the
    // whole image went through both passes.
    ASSERT_NE(WaitForOwnedDialog(run_->Window(), 0xFFFF), nullptr);
    std::size_t bytes = 0;  // the pattern and the reset vector
    for (const auto& block : image_) bytes += block.bytes.size();
    EXPECT_EQ(Text(Item(IDC_PROGRESS)), "100 % " + std::to_string(bytes) + "/" + std::to_string(bytes) + " 0:00");
    const std::vector<std::string> lines = StatusLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "VerifyingPass"), lines.end());
    EXPECT_EQ(AnswerMessage(IDI_INFORMATION), "prjProDlg4");
    EXPECT_EQ(run_->WaitForEnd(), IDOK);
}

TEST_F(RunTest, AfterAFailedRunTheWindowCanBeLeft) {
    ChooseTheImage();
    sim::Faults silent;
    silent.firmwareSilent = true;
    sim_->device().setFaults(silent);
    Click(IDC_UPGRADE);
    // The close box during the run keeps the window, saying why (this run fails
    // before its erase).
    PostMessageW(run_->Window(), WM_CLOSE, 0, 0);
    const HWND list = Item(IDC_STATUS);
    EXPECT_TRUE(WaitUntil([&] {
        for (int i = 0, n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
            if (dialog::win::ListString(list, i).find("nothing has been erased yet") != std::string::npos) return true;
        }
        return false;
    }));
    EXPECT_FALSE(run_->Ended());
    // Whatever the run says is answered, until it has given the window back.
    ASSERT_TRUE(WaitUntil([&] {
        if (FindOwnedDialog(run_->Window(), 0xFFFF)) AnswerMessage(IDI_WARNING);
        return IsWindowEnabled(Item(IDOK)) != FALSE;
    }));
    EXPECT_EQ(dlg_->Session().m_bBusy.load(), 0);
    EXPECT_TRUE(PortAndRecoveryUsable());
    EXPECT_EQ(sim_->device().massEraseCount(), 0u);
    // Refused with nothing erased: the window is as before File, once the run's last
    // record is written (a moment after the buttons come back).
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(Item(IDC_FILE)) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_UPGRADE)));
    EXPECT_EQ(Text(Item(IDC_KIND)), "");
    EXPECT_EQ(Text(Item(IDC_FILE_NAME)), "");
    // An image chosen again: leaving asks first, No the default; No keeps the window.
    sim_->device().setFaults(sim::Faults{});
    ChooseTheImage();
    PostMessageW(run_->Window(), WM_CLOSE, 0, 0);
    HWND question = WaitForOwnedDialog(run_->Window(), IDNO);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(MessageText(question).find("QVF-test.mbl"), std::string::npos) << MessageText(question);
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(question, IDNO), GWL_STYLE) & BS_DEFPUSHBUTTON);
    Answer(question, IDNO);
    EXPECT_FALSE(run_->WaitForEnd(200).has_value());
    PostMessageW(run_->Window(), WM_CLOSE, 0, 0);
    question = WaitForOwnedDialog(run_->Window(), IDYES);
    ASSERT_NE(question, nullptr);
    Answer(question, IDYES);
    EXPECT_EQ(run_->WaitForEnd(), IDCANCEL);
}

// A whole upgrade of an interface on a serial server (RFC 2217 over Winsock), named
// in the port map and chosen in the drop-down.
TEST_F(RunTest, AnInterfaceOnASerialServerIsUpgradedThroughIt) {
    test_support::FakeServerScript script;
    script.target = sim_->portName();
    test_support::FakeRfc2217Server server(script);
    ASSERT_TRUE(server.listening());
    MapPort("COM21 = " + server.url());
    SendMessageW(run_->Window(), WM_TIMER, dialog::kPortListTimerId, 0);
    const HWND list = Item(IDC_PORT_LIST);
    SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("COM21"));
    SendMessageW(run_->Window(), WM_COMMAND, MAKEWPARAM(IDC_PORT_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ASSERT_EQ(dlg_->Session().PortName(), "COM21");
    EXPECT_NE(Text(list).find("serial server 127.0.0.1 port " + std::to_string(server.port())), std::string::npos)
        << Text(list);
    ChooseTheImage();
    Click(IDC_UPGRADE);
    ASSERT_NE(WaitForOwnedDialog(run_->Window(), 0xFFFF), nullptr);
    EXPECT_EQ(AnswerMessage(IDI_INFORMATION), "prjProDlg4");
    EXPECT_EQ(run_->WaitForEnd(), IDOK);
    EXPECT_GE(server.connections(), 2);  // the identification, then the run
    EXPECT_TRUE(sim_->device().hasFirmware());
}

TEST_F(RunTest, APortThatCannotBeOpenedIsNamedWithItsReason) {
    // A port of the list whose device is gone, taken in by the idle re-list.
    MapPort("COM12 = sim:unplugged");
    SendMessageW(run_->Window(), WM_TIMER, dialog::kPortListTimerId, 0);
    const HWND list = Item(IDC_PORT_LIST);
    SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("COM12"));
    SendMessageW(run_->Window(), WM_COMMAND, MAKEWPARAM(IDC_PORT_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ASSERT_EQ(dlg_->Session().PortName(), "COM12");
    Click(IDC_FILE);
    EXPECT_EQ(AnswerMessage(IDI_WARNING), "PortOpenFailed COM12 PortNotFound");
    ASSERT_TRUE(WaitUntil([&] { return !dlg_->Identifying(); }));
    // File may be tried again; Upgrade still waits for an image.
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_FILE)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_UPGRADE)));
    EXPECT_TRUE(PortAndRecoveryUsable());
}

}  // namespace
