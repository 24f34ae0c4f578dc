// The Windows wizard window from its templates: the template the screen height
// chooses, its size and places in dialog units, the captions from the catalog, the
// port field, and the system menu's entries with Help, About and Interface Recovery.
#include "win32_wizard_support.h"

#include "dialog/win32/win_text.h"
#include "platform/system/system.h"
#include "res/win32/resource_ids.h"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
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
    SIZE picture;                       // the product picture's bitmap
};

// The Unicode program shows the large window above 600 pixels; the ANSI program
// always its own compact one.
const std::vector<LayoutCase> kLayouts = kAnsi
    ? std::vector<LayoutCase>{
          {600, 102, {0, 0, 470, 290}, {1, 91, 166, 26}, {286, 22, 183, 251}, {0, 278, 469, 12}, {402, 232}},
          {601, 102, {0, 0, 470, 290}, {1, 91, 166, 26}, {286, 22, 183, 251}, {0, 278, 469, 12}, {402, 232}}}
    : std::vector<LayoutCase>{
          {600, 102, {0, 0, 307, 217}, {178, 71, 127, 17}, {2, 83, 175, 120}, {2, 204, 305, 12}, {164, 84}},
          {601, 103, {0, 0, 425, 243}, {4, 77, 142, 21}, {249, 22, 171, 204}, {4, 229, 416, 10}, {429, 171}}};

class LayoutTest : public WizardTest {};

TEST_F(LayoutTest, TheScreenHeightChoosesTheTemplateShownAtItsSizeInDialogUnits) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE("screen height " + std::to_string(c.screenHeight));
        Start(app::ChooseDialogTemplate(c.screenHeight));
        EXPECT_EQ(dlg_->TemplateNumber(), c.templateNumber);
        const HWND window = run_->Window();

        RECT client;
        GetClientRect(window, &client);
        EXPECT_TRUE(Same(client, Pixels(window, c.client))) << "client " << Describe(client);
        const std::pair<int, DluRect> places[] = {{IDC_UPGRADE, c.upgrade}, {IDC_STATUS, c.status},
                                                  {IDC_PROGRESS, c.progress}};
        for (const auto& [id, dlu] : places) {
            const RECT actual = PlaceOf(Item(id));
            const RECT expected = Pixels(window, dlu);
            EXPECT_TRUE(Same(actual, expected)) << "control " << id << ": " << Describe(actual) << " instead of "
                                                << Describe(expected);
        }

        // The picture control (the template's one control without an id) shows the
        // layout's own bitmap.
        const auto bitmap = reinterpret_cast<HBITMAP>(
            SendMessageW(GetDlgItem(window, -1), STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP info{};
        ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, c.picture.cx);
        EXPECT_EQ(info.bmHeight, c.picture.cy);

        // A caption, the system menu and a modal frame, no minimise or maximise box;
        // in the task bar.
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU));
        EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);

        // The large window and the ANSI program's window open centred on the work
        // area; the Unicode program's compact one at its corner.
        RECT frame, work;
        GetWindowRect(window, &frame);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        if (kAnsi || c.templateNumber == 103) {
            EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1) << Describe(frame);
            EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1) << Describe(frame);
        }
        run_.reset();
        dlg_.reset();
    }
}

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

// The Unicode program hands its UTF-8 text to the W functions, the ANSI program
// its code page text to the A functions: either way the letters arrive.
TEST_F(WindowTest, TextsReachTheWindowWithTheirLetters) {
    UseSystemCodePage();
    const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e f\xC3\xBCr \xC3\x89tat";
    const std::wstring wide = L"Gr\u00F6\u00DFe f\u00FCr \u00C9tat";
    app_->StoreCatalogText(app::NativeFromUtf8(utf8), catalog::kSectionMainDialog, 0);
    app_->StoreCatalogText(app::NativeFromUtf8(utf8), catalog::kSectionMainDialog, 8);
    Start();
    wchar_t text[64] = {};
    GetWindowTextW(run_->Window(), text, 64);
    EXPECT_EQ(std::wstring(text), wide);
    GetWindowTextW(Item(IDC_UPGRADE), text, 64);
    EXPECT_EQ(std::wstring(text), wide);

    // A status line from the worker's thread, in the program's narrow text.
    const std::string narrow = kAnsi ? platform::utf8ToAnsi(utf8) : utf8;
    std::thread worker([&] { dlg_->AddStatusLine(narrow); });
    worker.join();
    SendMessageW(Item(IDC_STATUS), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::wstring(text), wide);
    EXPECT_EQ(dlg_->KindText(), "");
}

TEST_F(WindowTest, TheProgramsIconIsTheWindowsBigAndSmallIconAndItsDragIcon) {
    Start();
    const HICON own = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAnsi ? 128 : 137));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(run_->Window(), WM_GETICON, ICON_BIG, 0)), own);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(run_->Window(), WM_GETICON, ICON_SMALL, 0)), own);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(run_->Window(), WM_QUERYDRAGICON, 0, 0)), own);
}

TEST_F(WindowTest, ThePortDropDownOffersThePortsWithTheirDescriptionsAndUpgradeWaitsForAnImage) {
    // Map entries come last in the machine's list: COM13 is the discovery's choice.
    MapPort("COM10 = sim:ten");
    MapPort("COM13 = sim:thirteen");
    Start();
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PORT_EDIT)));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_PORT_LIST)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_UPGRADE)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_FILE)));
    const HWND list = Item(IDC_PORT_LIST);
    const auto count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    ASSERT_GE(count, 2);
    const auto entry = [&](int index) {
        wchar_t text[512] = {};
        if (SendMessageW(list, CB_GETLBTEXTLEN, index, 0) < 511)
            SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
        return std::wstring(text);
    };
    // Each with its description: here the port map's line.
    EXPECT_EQ(entry(count - 2).rfind(L"COM10 - port map ", 0), 0u);
    EXPECT_EQ(entry(count - 1).rfind(L"COM13 - port map ", 0), 0u);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), count - 1);
    EXPECT_EQ(dlg_->Session().PortName(), "COM13");
    // Chosen as the technician does: the selection, then its notification.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(count - 2), 0);
    SendMessageW(run_->Window(), WM_COMMAND, MAKEWPARAM(IDC_PORT_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(dlg_->Session().PortName(), "COM10");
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
    ASSERT_GE(count, 5);
    struct Entry {
        UINT id;
        const char* text;
    };
    const Entry expected[] = {{IDM_HELP, "Help(&H)..."},
                              {IDM_ABOUTBOX, kAnsi ? "&About AnsiUpgrade..." : "&About Upgrade..."},
                              {IDM_RECOVERY, "Interface Recovery(&R)"},
                              {dialog::kCommandCopy, "Copy the Status List(&L)\tCtrl+C"}};
    EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(count - 5), MF_BYPOSITION) & MF_SEPARATOR);
    for (int i = 0; i < 4; ++i) {
        const UINT position = static_cast<UINT>(count - 4 + i);
        EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(position)), expected[i].id);
        char text[64] = {};
        GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[i].text);
    }
}

// The menu the window shows on its own thread, if one is open (class #32768).
HWND OpenMenu(HWND window) {
    HWND found = nullptr;
    EnumThreadWindows(
        GetWindowThreadProcessId(window, nullptr),
        [](HWND candidate, LPARAM param) -> BOOL {
            char className[16] = {};
            GetClassNameA(candidate, className, sizeof className);
            if (std::string(className) != "#32768" || !IsWindowVisible(candidate)) return TRUE;
            *reinterpret_cast<HWND*>(param) = candidate;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The system menu opens where a user looks for it on the window as well as on its
// caption: a right-click on the window or one of its controls; its entries lead to
// the window's commands; the Menu key, posted to a control, takes the route from
// the dialog's message loop that Shift+F10 takes as well.  (Keys pressed through
// the desktop under Wine race with its activation, so none is pressed here.)
TEST_F(MenuTest, OpensOnARightClickOnTheWindowOrAControl) {
    const HWND window = run_->Window();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"right-click on the window",
         [&] {
             PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(4, 4));
             PostMessageW(window, WM_RBUTTONUP, 0, MAKELPARAM(4, 4));
         }},
        {"right-click on a button",
         [&] {
             PostMessageW(Item(IDC_FILE), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(4, 4));
             PostMessageW(Item(IDC_FILE), WM_RBUTTONUP, 0, MAKELPARAM(4, 4));
         }},
        // The picture (the control without an id) lets the window's click through
        // to the window; sent to the picture itself, its request goes to the window.
        {"right-click on the picture, where the window gets it",
         [&] {
             const RECT picture = PlaceOf(GetDlgItem(window, -1));
             const LPARAM at = MAKELPARAM(picture.left + 8, picture.top + 8);
             PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, at);
             PostMessageW(window, WM_RBUTTONUP, 0, at);
         }},
        // The Menu key as it arrives in the window's queue (posted: pressed through
        // the desktop it would race with Wine's activation), on the control with the
        // focus; the dialog's loop sees it first.
        {"the Menu key",
         [&] {
             PostMessageW(Item(IDC_FILE), WM_KEYDOWN, VK_APPS, 1);
             PostMessageW(Item(IDC_FILE), WM_KEYUP, VK_APPS, 0xC0000001);
         }},
        {"right-click on the picture itself",
         [&] {
             PostMessageW(GetDlgItem(window, -1), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(8, 8));
             PostMessageW(GetDlgItem(window, -1), WM_RBUTTONUP, 0, MAKELPARAM(8, 8));
         }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        open();
        HWND menu = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (menu = OpenMenu(window)) != nullptr; }, 5000)) << "no menu opened";
        // "&About ...": the menu's choice reaches the window's command.
        PostMessageW(menu, WM_CHAR, 'a', 0);
        const HWND about = WaitForOwnedDialog(window, IDOK);
        ASSERT_NE(about, nullptr);
        Answer(about, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return OpenMenu(window) == nullptr; }, 5000));
    }
    EXPECT_FALSE(run_->Ended());
}

std::string ClipboardText() {
    if (!OpenClipboard(nullptr)) return "(no clipboard)";
    std::string text = "(no text)";
    if (HANDLE data = GetClipboardData(kAnsi ? CF_TEXT : CF_UNICODETEXT)) {
        if (const void* at = GlobalLock(data)) {
            text = kAnsi ? std::string(static_cast<const char*>(at))
                         : dialog::win::Narrow(std::wstring(static_cast<const wchar_t*>(at)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The menu's Copy and Ctrl+C on the list (the character it types) put every line on
// the clipboard, in the program's own text format.
TEST_F(MenuTest, CopyAndCtrlCPutTheWholeStatusListOnTheClipboard) {
    dlg_->AddStatusLine("Serial number:");
    dlg_->AddStatusLine("QVF0012345");
    const std::string all = "Serial number:\r\nQVF0012345\r\n";
    Command(dialog::kCommandCopy);
    EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == all; }, 10000)) << ClipboardText();

    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    PostMessageW(GetDlgItem(run_->Window(), IDC_STATUS), WM_CHAR, 3, 1);
    EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == all; }, 10000)) << ClipboardText();
    EXPECT_FALSE(run_->Ended());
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
    EXPECT_EQ(Text(GetDlgItem(serial, IDC_RECOVERY_SERIAL)), "");  // the placeholder is never proposed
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

TEST_F(MenuTest, NothingTypedWritesThePlaceholderOnlyWhenTheTechnicianSaysYes) {
    Command(IDM_RECOVERY);
    const HWND question = WaitForOwnedDialog(run_->Window());
    ASSERT_NE(question, nullptr);
    Answer(question, IDYES);
    for (const int answer : {IDNO, IDYES}) {
        const HWND serial = WaitForOwnedDialog(run_->Window(), IDC_RECOVERY_SERIAL);
        ASSERT_NE(serial, nullptr);
        Answer(serial, IDOK);  // nothing typed
        const HWND agree = WaitForOwnedDialog(run_->Window(), 0xFFFF);
        ASSERT_NE(agree, nullptr);
        EXPECT_NE(MessageText(agree).find("placeholder QVX0000000"), std::string::npos) << MessageText(agree);
        Answer(agree, answer);  // No: asked for the number again
    }
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 1);
    EXPECT_EQ(dlg_->Session().m_strSerial, "QVX0000000");
    EXPECT_EQ(dlg_->Session().m_bAcceptPlaceholder, 1);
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

// ---- One language --------------------------------------------------------------

// A Japanese window words what is its own in Japanese: the system menu's entries,
// the caption of its message boxes and of the serial-number question, and the
// About box, whose lines fit their controls.
class JapaneseWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseSystemCodePage();
        UseKeyCatalog();
        app_->m_langId = 1041;
        Start();
    }
    // UTF-8 as the program's narrow text reads it back.
    static std::string Narrow(const std::string& utf8) { return kAnsi ? platform::utf8ToAnsi(utf8) : utf8; }
    static std::string MenuText(HMENU menu, UINT position) {
        if constexpr (kAnsi) {
            char text[128] = {};
            GetMenuStringA(menu, position, text, static_cast<int>(std::size(text)), MF_BYPOSITION);
            return text;
        } else {
            wchar_t text[128] = {};
            GetMenuStringW(menu, position, text, static_cast<int>(std::size(text)), MF_BYPOSITION);
            return dialog::win::Narrow(text);
        }
    }
};

TEST_F(JapaneseWindowTest, MenuEntriesCaptionsAndTheAboutBoxAreJapanese) {
    const HMENU menu = GetSystemMenu(run_->Window(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 4);
    const char* expected[] = {"ヘルプ(&H)...",
                              kAnsi ? "AnsiUpgrade のバージョン情報(&A)..." : "Upgrade のバージョン情報(&A)...",
                              "インターフェース復旧(&R)", "状態一覧をコピー(&L)\tCtrl+C"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(MenuText(menu, static_cast<UINT>(count - 4 + i)), Narrow(expected[i])) << i;
    }

    // A message box: the recovery question, answered No.
    PostMessageW(run_->Window(), WM_SYSCOMMAND, IDM_RECOVERY, 0);
    const HWND question = WaitForOwnedDialog(run_->Window());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Text(question), Narrow("Quillon アップグレード ウィザード"));
    Answer(question, IDNO);

    PostMessageW(run_->Window(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    const HWND about = WaitForOwnedDialog(run_->Window(), IDOK);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(Text(about), Narrow(kAnsi ? "AnsiUpgrade のバージョン情報" : "Upgrade のバージョン情報"));
    const HWND second = GetDlgItem(about, IDC_ABOUT_LINE);
    EXPECT_EQ(Text(second), Narrow("Quillon インターフェースのファームウェア アップグレード"));
    // The line fits its control, the control the box, and OK stays right of it.
    const RECT line = PlaceOf(second);
    EXPECT_GE(line.right - line.left, dialog::win::TextWidth(second, Text(second)));
    RECT client;
    GetClientRect(about, &client);
    EXPECT_LE(line.right, PlaceOf(GetDlgItem(about, IDOK)).left);
    EXPECT_LE(PlaceOf(GetDlgItem(about, IDOK)).right, client.right);
    Answer(about, IDOK);
    EXPECT_FALSE(run_->Ended());
}

// A status line wider than the list, such as the safety text after a refusal,
// wraps: the list has no sideways scroll, the line's row is as tall as its wrapped
// text, and the list still holds each line whole under its index.
TEST_F(WindowTest, ALongStatusLineWrapsWithinTheList) {
    Start();
    const HWND list = Item(IDC_STATUS);
    const std::string longLine =
        "Nothing was erased; the interface keeps its firmware and its serial number. Check the cable and the "
        "port and try again: the words that matter come last END";
    dlg_->AddStatusLine("short");
    dlg_->AddStatusLine(longLine);
    dlg_->AddStatusLine("after");
    RECT client;
    GetClientRect(list, &client);
    const int textWidth = dialog::win::TextWidth(list, longLine);
    ASSERT_GT(textWidth, client.right);
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL, 0);
    const auto height = [&](int i) { return static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, i, 0)); };
    // At least as many rows as the text is wider than the list, and one more.
    const int rows = textWidth / client.right + 1;
    EXPECT_GE(height(1), rows * (height(0) - 2)) << height(1) << " against " << height(0) << " for " << rows;
    EXPECT_EQ(height(2), height(0));
    EXPECT_EQ(dialog::win::ListString(list, 1), longLine);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
}

// ---- The system's DPI --------------------------------------------------------------

// At 144 dpi the templates grow with their font and the product picture with them
// (1.5 times its bitmap).  Wine reads its system DPI (LogPixels) when a program
// starts, so the window runs in a second copy of this test program, started while
// the setting says 144; the first copy checks how it ended.
TEST_F(LayoutTest, AtTheSystemsDpiThePictureScalesWithTheTemplate) {
    const char* child = std::getenv("QUILLON_DPI_CHILD");
    if (child && *child) {
        SetProcessDPIAware();  // as the program's manifest declares
        for (const LayoutCase& c : kLayouts) {
            SCOPED_TRACE(c.templateNumber);
            Start(c.templateNumber == 103 ? app::DialogTemplate::Large : app::DialogTemplate::Compact);
            const HWND window = run_->Window();
            const HDC dc = GetDC(window);
            const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(window, dc);
            ASSERT_EQ(dpi, 144);
            const auto bitmap =
                reinterpret_cast<HBITMAP>(SendMessageW(GetDlgItem(window, -1), STM_GETIMAGE, IMAGE_BITMAP, 0));
            BITMAP info{};
            ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
            EXPECT_EQ(info.bmWidth, MulDiv(c.picture.cx, 144, 96));
            EXPECT_EQ(info.bmHeight, MulDiv(c.picture.cy, 144, 96));
            // Still inside its control, which grew with the font.
            const RECT place = PlaceOf(GetDlgItem(window, -1));
            EXPECT_LE(info.bmWidth, place.right - place.left + 2);
            run_.reset();
            dlg_.reset();
        }
        return;
    }
    constexpr const wchar_t* kDesktop = L"Control Panel\\Desktop";
    DWORD old = 96, size = sizeof old;
    const bool had = RegGetValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old, &size) ==
                     ERROR_SUCCESS;
    const DWORD dpi = 144;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &dpi, sizeof dpi), ERROR_SUCCESS);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const ::testing::TestInfo* me = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(me->test_suite_name()) + "." + me->name();
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                               std::wstring(filter.begin(), filter.end());
    SetEnvironmentVariableW(L"QUILLON_DPI_CHILD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"QUILLON_DPI_CHILD", nullptr);
    DWORD code = 99;
    if (started) {
        WaitForSingleObject(process.hProcess, kDeadlineMs);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (had) RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &old, sizeof old);
    else RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels");
    ASSERT_TRUE(started);
    EXPECT_EQ(code, 0u) << "the window at 144 dpi: see the second copy's output above";
}
