// The Windows wizard window from its templates: the template the screen height
// chooses, its size and places in dialog units, the captions from the catalog, the
// port field, and the system menu's entries with Help, About and Interface Recovery.
#include "win32_wizard_support.h"

#include "dialog/win32/win_text.h"
#include "res/win32/resource_ids.h"

#include <vector>

namespace {

using namespace wizardtest;

struct DluRect {
    int x, y, cx, cy;
};

// The pixels of a rectangle in the window's dialog units: the place and the size
// are each converted, as the dialog manager converts a control's.
RECT Pixels(HWND dialog, const DluRect& dlu) {
    RECT r{dlu.x, dlu.y, dlu.cx, dlu.cy};
    MapDialogRect(dialog, &r);
    return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

// A control's rectangle in its dialog's client coordinates.
RECT PlaceOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

struct LayoutCase {
    int screenHeight;
    int templateNumber;
    DluRect client;
    DluRect upgrade, status, progress;  // 1008, 1006, 1010
};

// The Unicode program shows the large window above 600 pixels; the ANSI program
// always its own compact one.
const std::vector<LayoutCase> kLayouts = kAnsi
    ? std::vector<LayoutCase>{
          {600, 102, {0, 0, 470, 290}, {1, 91, 166, 26}, {286, 22, 183, 251}, {0, 278, 469, 12}},
          {601, 102, {0, 0, 470, 290}, {1, 91, 166, 26}, {286, 22, 183, 251}, {0, 278, 469, 12}}}
    : std::vector<LayoutCase>{
          {600, 102, {0, 0, 307, 217}, {178, 71, 127, 17}, {2, 83, 175, 120}, {2, 204, 305, 12}},
          {601, 103, {0, 0, 425, 243}, {4, 77, 142, 21}, {249, 22, 171, 204}, {4, 229, 416, 10}}};

class LayoutTest : public WizardTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, TheScreenHeightChoosesTheTemplateShownAtItsSizeInDialogUnits) {
    const LayoutCase& c = GetParam();
    Start(app::ChooseDialogTemplate(c.screenHeight));
    EXPECT_EQ(dlg_->TemplateNumber(), c.templateNumber);
    const HWND window = run_->Window();

    RECT client;
    GetClientRect(window, &client);
    EXPECT_TRUE(Same(client, Pixels(window, c.client)))
        << "client " << client.right << " x " << client.bottom;
    const std::pair<int, DluRect> places[] = {{IDC_UPGRADE, c.upgrade}, {IDC_STATUS, c.status},
                                              {IDC_PROGRESS, c.progress}};
    for (const auto& [id, dlu] : places) {
        const RECT actual = PlaceOf(Item(id));
        const RECT expected = Pixels(window, dlu);
        EXPECT_TRUE(Same(actual, expected)) << "control " << id << ": " << Describe(actual) << " instead of " << Describe(expected);
    }

    // A caption, the system menu and a modal frame, no minimise or maximise box;
    // in the task bar.
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU));
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

INSTANTIATE_TEST_SUITE_P(ScreenHeights, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::to_string(info.param.screenHeight); });

// The controls whose captions come from the catalog, in the catalog's order
// (0 is the window itself).
const int kCaptionTargets[] = {0, IDC_GROUP, IDC_PORT_LABEL, IDC_KIND_LABEL, IDC_FILE_LABEL,
                               IDC_SERIAL_LABEL, IDC_STATUS_LABEL, IDC_FILE, IDOK, IDC_UPGRADE};

class WindowTest : public WizardTest {
protected:
    std::string CaptionOf(int id) const { return Text(id == 0 ? run_->Window() : Item(id)); }
};

TEST_F(WindowTest, CaptionsComeFromTheCatalog) {
    UseKeyCatalog();
    Start();
    const std::pair<int, std::string> expected[] = {
        {0, "DialogTitle"},           {IDC_GROUP, "GroupCaption1"},     {IDC_PORT_LABEL, "StaticCaption1"},
        {IDC_KIND_LABEL, "StaticCaption2"}, {IDC_FILE_LABEL, "StaticCaption3"}, {IDC_SERIAL_LABEL, "StaticCaption4"},
        {IDC_STATUS_LABEL, "StaticCaption5"}, {IDC_FILE, "ButtonCaption1"},  {IDC_UPGRADE, "ButtonCaption2"},
        {IDOK, "ButtonCaption3"}};
    for (const auto& [id, text] : expected) EXPECT_EQ(CaptionOf(id), text) << "control " << id;
}

TEST_F(WindowTest, WithoutCatalogTextsEveryCaptionIsEmptyAndTheButtonsStillWork) {
    Start();
    for (int id : kCaptionTargets) EXPECT_EQ(CaptionOf(id), "") << "control " << id;
    // The Exit button, nameless, still ends the window.
    Click(IDOK);
    EXPECT_EQ(run_->WaitForEnd(), IDOK);
}

TEST_F(WindowTest, ThePortFieldIsReadyAndUpgradeWaitsForAnImage) {
    Start();
    // The system answers as the NT family here: the read-only field, not the list.
    EXPECT_TRUE(IsWindowVisible(Item(IDC_PORT_EDIT)));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PORT_LIST)));
    EXPECT_TRUE(GetWindowLongPtrW(Item(IDC_PORT_EDIT), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_UPGRADE)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_FILE)));
    // The list of the Windows 98/ME way holds COM1 ... COM16, none chosen.
    const HWND list = Item(IDC_PORT_LIST);
    ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 16);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
    wchar_t last[16] = {};
    SendMessageW(list, CB_GETLBTEXT, 15, reinterpret_cast<LPARAM>(last));
    EXPECT_EQ(std::wstring(last), L"COM16");
}

// ---- System menu ------------------------------------------------------------------

class MenuTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseKeyCatalog();
        Start();
    }
    void Command(WPARAM id) const { PostMessageW(run_->Window(), WM_SYSCOMMAND, id, 0); }
};

TEST_F(MenuTest, HoldsHelpAboutAndRecoveryAfterASeparator) {
    const HMENU menu = GetSystemMenu(run_->Window(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 4);
    struct Entry {
        UINT id;
        const char* text;
    };
    const Entry expected[] = {{IDM_HELP, "Help(&H)..."},
                              {IDM_ABOUTBOX, kAnsi ? "&About AnsiUpgrade..." : "&About Upgrade..."},
                              {IDM_RECOVERY, "Interface Recovery(&R)"}};
    EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(count - 4), MF_BYPOSITION) & MF_SEPARATOR);
    for (int i = 0; i < 3; ++i) {
        const UINT position = static_cast<UINT>(count - 3 + i);
        EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(position)), expected[i].id);
        char text[64] = {};
        GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[i].text);
    }
}

TEST_F(MenuTest, HelpDoesNothing) {
    DWORD_PTR result = 0;
    // Answered at once: no dialog was run for it.
    ASSERT_NE(SendMessageTimeoutW(run_->Window(), WM_SYSCOMMAND, IDM_HELP, 0, SMTO_NORMAL, kDeadlineMs, &result), 0);
    EXPECT_EQ(FindOwnedDialog(run_->Window()), nullptr);
    EXPECT_FALSE(run_->Ended());
}

TEST_F(MenuTest, AboutOpensTemplate100AndOkClosesIt) {
    Command(IDM_ABOUTBOX);
    const HWND about = WaitForOwnedDialog(run_->Window(), IDOK);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(Text(about), kAnsi ? "About AnsiUpgrade" : "About Upgrade");
    RECT client;
    GetClientRect(about, &client);
    RECT expected{0, 0, 235, 55};
    MapDialogRect(about, &expected);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
    Answer(about, IDOK);
    EXPECT_FALSE(run_->Ended());
}

TEST_F(MenuTest, RecoveryAnsweredNoStaysOffAndYesAsksTheSerialNumberAndStaysOn) {
    Command(IDM_RECOVERY);
    HWND question = WaitForOwnedDialog(run_->Window());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Text(question), "Quillon Upgrade Wizard");
    EXPECT_EQ(MessageText(question), "prjProDlg7");
    EXPECT_NE(GetDlgItem(question, IDYES), nullptr);
    EXPECT_NE(GetDlgItem(question, IDNO), nullptr);
    Answer(question, IDNO);
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 0);
    EXPECT_EQ(FindOwnedDialog(run_->Window()), nullptr);

    Command(IDM_RECOVERY);
    question = WaitForOwnedDialog(run_->Window());
    ASSERT_NE(question, nullptr);
    Answer(question, IDYES);
    const HWND serial = WaitForOwnedDialog(run_->Window(), IDC_RECOVERY_SERIAL);
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(Text(GetDlgItem(serial, IDC_RECOVERY_PROMPT)), "RecoverySerialPrompt");
    EXPECT_EQ(Text(GetDlgItem(serial, IDC_RECOVERY_SERIAL)), "QVX0000000");
    SetWindowTextA(GetDlgItem(serial, IDC_RECOVERY_SERIAL), " QVF0012345 ");
    Answer(serial, IDOK);
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 1);
    EXPECT_EQ(dlg_->Session().m_strSerial, "QVF0012345");
    EXPECT_EQ(Text(Item(IDC_SERIAL)), "QVF0012345");
    EXPECT_EQ(Text(run_->Window()), "RecoveryTitle DialogTitle");
    ASSERT_EQ(SendMessageW(Item(IDC_STATUS), LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(dialog::win::ListString(Item(IDC_STATUS), 0), "RecoveryStatusLine QVF0012345");

    // Asked again and answered No: it stays on.
    Command(IDM_RECOVERY);
    question = WaitForOwnedDialog(run_->Window());
    ASSERT_NE(question, nullptr);
    Answer(question, IDNO);
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 1);
}

TEST_F(MenuTest, ARecoverySerialThatIsNoSerialIsRefusedAndCancellingLeavesRecoveryOff) {
    Command(IDM_RECOVERY);
    HWND question = WaitForOwnedDialog(run_->Window());
    ASSERT_NE(question, nullptr);
    Answer(question, IDYES);
    HWND serial = WaitForOwnedDialog(run_->Window(), IDC_RECOVERY_SERIAL);
    ASSERT_NE(serial, nullptr);
    SetWindowTextA(GetDlgItem(serial, IDC_RECOVERY_SERIAL), "12345");
    Answer(serial, IDOK);
    const HWND refused = WaitForOwnedDialog(run_->Window(), 0xFFFF);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(MessageText(refused), "RecoverySerialRefused 12345");
    Answer(refused, IDOK);
    // Asked again with what was typed; cancelled, recovery stays off.
    serial = WaitForOwnedDialog(run_->Window(), IDC_RECOVERY_SERIAL);
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(Text(GetDlgItem(serial, IDC_RECOVERY_SERIAL)), "12345");
    Answer(serial, IDCANCEL);
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 0);
    EXPECT_EQ(Text(run_->Window()), "DialogTitle");
}

}  // namespace
