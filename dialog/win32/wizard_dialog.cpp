// The wizard window on the Windows API: its message handling, its start-up, its
// system menu and the ways it opens, painting while minimised.  What it does for
// the window's logic is in wizard_dialog_widgets.cpp.
#include "dialog/win32/wizard_dialog.h"

#include "dialog/port_discovery.h"
#include "dialog/win32/own_words.h"
#include "dialog/win32/win_text.h"
#include "res/win32/resource_ids.h"

#include <commctrl.h>
#include <windowsx.h>

#include <utility>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

HINSTANCE ProgramModule() { return GetModuleHandleW(nullptr); }

// The window whose message loop runs on this thread, for the loop's filter.
thread_local CUpgradeDlg* t_filtered = nullptr;

// Room kept after a line of the About box: a static control draws up to its edge.
constexpr int kAboutLineSlackPx = 2;

// The About box's caption, lines and button in the window's language.  A line wider
// than its control (Japanese is) widens the control, and the box with it, and moves
// OK along, so that no line is cut.
void WordAboutBox(HWND box, uint32_t langId) {
    win::SetText(box, win::OwnWord(langId, win::WindowWord::AboutCaption));
    const HWND ok = GetDlgItem(box, IDOK);
    win::SetText(ok, win::OwnWord(langId, win::WindowWord::Ok));
    int grow = 0;
    const std::pair<int, win::WindowWord> lines[] = {{IDC_ABOUT_VERSION, win::WindowWord::AboutVersionLine},
                                                     {IDC_ABOUT_LINE, win::WindowWord::AboutSecondLine}};
    for (const auto& [id, word] : lines) {
        const HWND line = GetDlgItem(box, id);
        const std::string text = win::OwnWord(langId, word);
        win::SetText(line, text);
        RECT r;
        GetWindowRect(line, &r);
        const int need = win::TextWidth(line, text) + kAboutLineSlackPx - (r.right - r.left);
        if (need > grow) grow = need;
    }
    if (grow <= 0) return;
    const auto widen = [box](HWND control, int dx, bool move) {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        if (move) SetWindowPos(control, nullptr, r.left + dx, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        else SetWindowPos(control, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    };
    for (const auto& line : lines) widen(GetDlgItem(box, line.first), grow, false);
    widen(ok, grow, true);
    RECT outer;
    GetWindowRect(box, &outer);
    SetWindowPos(box, nullptr, 0, 0, outer.right - outer.left + grow, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
}

// The About box words itself in the window's language (lParam the language
// identifier); OK, Enter and Escape close it.
INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        WordAboutBox(window, static_cast<uint32_t>(lParam));
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

CUpgradeDlg::CUpgradeDlg(app::CUpgradeApp& app) : CUpgradeDlg(app, IDD_UPGRADE_DIALOG) {}

CInterfaceUpgradeDlg::CInterfaceUpgradeDlg(app::CUpgradeApp& app)
    : CUpgradeDlg(app, IDD_INTERFACEUPGRADE_DIALOG) {}

CUpgradeDlg::CUpgradeDlg(app::CUpgradeApp& app, int templateNumber)
    : WizardPresenter(static_cast<WizardWidgets&>(*this), app),
      m_nTemplate(templateNumber),
      m_wordsApp(app),
      m_hIcon(LoadIconW(ProgramModule(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

CUpgradeDlg::~CUpgradeDlg() {
    // The window has gone, so the threads' calls are dropped; they are answered all
    // the same should the window still be there.
    win::WaitServingCalls(IdentifyThread());
    win::WaitServingCalls(Session().m_pWorkerThread);
    if (m_hScaledPicture) DeleteObject(m_hScaledPicture);
}

// ---- Modal run ------------------------------------------------------------------

int CUpgradeDlg::DoModal() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const INT_PTR result =
        win::RunDialogBox(ProgramModule(), m_nTemplate, nullptr, &CUpgradeDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    // The seam's IDOK and IDCANCEL are the system's own values (windows.h makes
    // their names macros here).
    if (result == IDOK || result == IDCANCEL) return static_cast<int>(result);
    return app::kDoModalFailed;
}

INT_PTR CALLBACK CUpgradeDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CUpgradeDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        self->m_call.Attach(window);
        t_filtered = self;
        self->m_hMessageFilter = SetWindowsHookExW(WH_MSGFILTER, &CUpgradeDlg::MessageFilter, nullptr,
                                                   GetCurrentThreadId());
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CUpgradeDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    INT_PTR result = TRUE;
    if (!self->OnMessage(message, wParam, lParam, result)) return FALSE;
    return result;
}

bool CUpgradeDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case win::kRunCallMessage: m_call.Dispatch(lParam); return true;
    case kIdentifiedMessage: OnIdentificationDone(static_cast<upgrade::SelectOutcome>(wParam)); return true;
    case WM_SYSCOMMAND: return OnSysCommand(static_cast<unsigned>(wParam));
    case WM_CONTEXTMENU:
        // On the caption the system's own handling opens the same menu.
        if (lParam != -1 && win::Send(m_hWnd, WM_NCHITTEST, 0, lParam) != HTCLIENT) return false;
        OnContextMenu(lParam);
        return true;
    case WM_PAINT:
        if (!IsIconic(m_hWnd)) return false;
        OnPaint();
        return true;
    case WM_MEASUREITEM: return OnMeasureLine(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    case WM_DRAWITEM: return OnDrawLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_QUERYDRAGICON: result = reinterpret_cast<INT_PTR>(OnQueryDragIcon()); return true;
    case WM_TIMER: OnTimer(static_cast<int>(wParam)); return false;  // and the default processing
    case WM_SETCURSOR:
        if (!m_bBusyCursor) return false;
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
        return true;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return true;
        case IDCANCEL: OnCancel(); return true;
        case IDC_UPGRADE:
            if (HIWORD(wParam) == BN_CLICKED) OnUpgrade();
            return true;
        case IDC_FILE:
            if (HIWORD(wParam) == BN_CLICKED) OnSelectFile();
            return true;
        case IDC_PORT_LIST:
            // Sent for the technician's choices only, not for CB_SETCURSEL.
            if (HIWORD(wParam) != CBN_SELCHANGE) return false;
            OnPortChosen();
            return true;
        default: return false;
        }
    case WM_DESTROY:
        StopTimer(upgrade::kProgressTimerId);
        StopTimer(upgrade::kCloseTimerId);
        if (m_hMessageFilter) UnhookWindowsHookEx(m_hMessageFilter);
        m_hMessageFilter = nullptr;
        t_filtered = nullptr;
        m_call.Detach();
        m_hWnd = nullptr;
        return false;
    default: return false;
    }
}

// ---- Start-up -----------------------------------------------------------------

BOOL CUpgradeDlg::OnInitDialog() {
    DoDataExchange();
    AppendSystemMenu();
    win::Send(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    win::Send(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    ScalePictureToDpi();
    // The window fills the drop-down list with the machine's ports (SetPortChoices).
    WizardPresenter::OnInitDialog();
    return TRUE;
}

void CUpgradeDlg::ScalePictureToDpi() {
    constexpr int kLogicalDpi = 96;
    const HWND picture = GetDlgItem(m_hWnd, -1);  // the template's one control without an id
    if (!picture) return;
    int dpi = kLogicalDpi;
    if (HDC dc = GetDC(m_hWnd)) {
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(m_hWnd, dc);
    }
    if (dpi <= kLogicalDpi) return;
    const auto shown = reinterpret_cast<HBITMAP>(win::Send(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info{};
    if (!shown || !GetObjectW(shown, sizeof info, &info)) return;
    const int id = flavour::kAnsiBuild                             ? IDB_PRODUCT_ANSI
                   : m_nTemplate == IDD_INTERFACEUPGRADE_DIALOG ? IDB_PRODUCT_LARGE
                                                                 : IDB_PRODUCT_COMPACT;
    const int cx = MulDiv(info.bmWidth, dpi, kLogicalDpi);
    const int cy = MulDiv(info.bmHeight, dpi, kLogicalDpi);
    HANDLE scaled = nullptr;
    if constexpr (flavour::kAnsiBuild) scaled = LoadImageA(ProgramModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, cx, cy, 0);
    else scaled = LoadImageW(ProgramModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, cx, cy, 0);
    if (!scaled) return;
    m_hScaledPicture = static_cast<HBITMAP>(scaled);
    win::Send(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hScaledPicture));
}

void CUpgradeDlg::DoDataExchange() {
    const auto item = [this](int id) { return GetDlgItem(m_hWnd, id); };
    m_progress = item(IDC_PROGRESS);
    m_statusList = item(IDC_STATUS);
    m_btnUpgrade = item(IDC_UPGRADE);
    m_btnExit = item(IDOK);
    m_staticKind = item(IDC_KIND);
    m_staticSerial = item(IDC_SERIAL);
    m_comboPort = item(IDC_PORT_LIST);
    m_editFileName = item(IDC_FILE_NAME);
    m_editPort = item(IDC_PORT_EDIT);
    m_btnFile = item(IDC_FILE);
}

void CUpgradeDlg::AppendSystemMenu() {
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (!menu) return;
    // In the window's language (the string table holds the English words).
    const uint32_t langId = LangId();
    win::AppendMenuText(menu, MF_SEPARATOR, 0, std::string());
    win::AppendMenuText(menu, MF_STRING, IDM_HELP, win::OwnWord(langId, win::WindowWord::MenuHelp));
    win::AppendMenuText(menu, MF_STRING, IDM_ABOUTBOX, win::OwnWord(langId, win::WindowWord::MenuAbout));
    win::AppendMenuText(menu, MF_STRING, IDM_RECOVERY, win::OwnWord(langId, win::WindowWord::MenuRecovery));
    win::AppendMenuText(menu, MF_STRING, kCommandCopy, OwnWords(OwnText::CopyEntry));
}

// ---- System menu, painting ---------------------------------------------------------

void CUpgradeDlg::OnContextMenu(LPARAM lParam) {
    if (lParam == -1) WizardPresenter::OnContextMenu(std::nullopt);
    else WizardPresenter::OnContextMenu(ScreenPoint{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}

LRESULT CALLBACK CUpgradeDlg::MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX && t_filtered &&
        (t_filtered->OnMenuKey(*reinterpret_cast<const MSG*>(lParam)) ||
         t_filtered->OnCopyKey(*reinterpret_cast<const MSG*>(lParam)))) {
        return TRUE;  // taken: neither the dialog nor the control sees it
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool CUpgradeDlg::OnMenuKey(const MSG& message) {
    // The wizard's own loop only, not that of a message box it has open.
    if (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd)) return false;
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    if (!down && !up) return false;
    const bool menuKey =
        message.wParam == VK_APPS || (message.wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    if (!menuKey) return false;
    // Opened once, on the press, from the window's own queue; the release is taken
    // as well, so that the system makes no second request of it.
    if (down) PostMessageW(m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), -1);
    return true;
}

void CUpgradeDlg::RunAbout() {
    win::RunDialogBox(ProgramModule(), IDD_ABOUTBOX, m_hWnd, AboutProc, static_cast<LPARAM>(LangId()));
}

void CUpgradeDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    win::Send(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
