// The wizard window: its message handling, its start-up (OnInitDialog), the system
// menu's commands, painting while minimised, the two timers and the refusal to end
// while busy.  File's identification is in wizard_dialog_file.cpp, Interface
// Recovery in wizard_dialog_recovery.cpp, the view operations the worker uses in
// wizard_dialog_view.cpp.
#include "dialog/win32/wizard_dialog.h"

#include "app/os_family.h"
#include "dialog/port_discovery.h"
#include "dialog/win32/win_text.h"
#include "journal/journal_session.h"
#include "res/win32/resource_ids.h"
#include "upgrade/upgrade_worker.h"

#include <commctrl.h>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

HINSTANCE ProgramModule() { return GetModuleHandleW(nullptr); }

// The About box has no handlers of its own: OK, Enter and Escape close it.
INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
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
    : m_app(app),
      m_nTemplate(templateNumber),
      m_hIcon(LoadIconW(ProgramModule(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_session(*this, [&app](int section, int index, const char* key) {
          return win::NarrowFromNative(app.GetCatalogText(app.m_langId, key, section, index));
      }) {
    m_session.m_strWorkDir = win::NarrowFromNative(app.m_strWorkDir);
    m_journal = std::make_shared<const journal::RunJournal>(journal::RunJournal::DefaultPath());
    journal::KeepRunJournal(m_session, m_journal);
    m_captions.fill({});
}

CUpgradeDlg::~CUpgradeDlg() {
    // The window has gone, so the threads' calls are dropped; they are answered all
    // the same should the window still be there.
    win::WaitServingCalls(m_identifyThread);
    win::WaitServingCalls(m_session.m_pWorkerThread);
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

bool CUpgradeDlg::SerialPortOpen() const { return m_session.m_serial.portHandle != nullptr; }

void CUpgradeDlg::CloseSerialPort() { m_session.m_serial.ClosePort(); }

INT_PTR CALLBACK CUpgradeDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CUpgradeDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        self->m_call.Attach(window);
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
    case WM_SYSCOMMAND: return OnSysCommand(wParam);
    case WM_PAINT:
        if (!IsIconic(m_hWnd)) return false;
        OnPaint();
        return true;
    case WM_QUERYDRAGICON: result = reinterpret_cast<INT_PTR>(m_hIcon); return true;
    case WM_TIMER: OnTimer(wParam); return false;  // and the default processing
    case WM_SETCURSOR:
        if (!m_bIdentifying) return false;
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
        default: return false;
        }
    case WM_DESTROY:
        KillTimer(m_hWnd, upgrade::kProgressTimerId);
        KillTimer(m_hWnd, upgrade::kCloseTimerId);
        SetTimerState(upgrade::kProgressTimerId, false);
        SetTimerState(upgrade::kCloseTimerId, false);
        m_call.Detach();
        m_hWnd = nullptr;
        return false;
    default: (void)lParam; return false;
    }
}

// ---- Start-up -----------------------------------------------------------------

BOOL CUpgradeDlg::OnInitDialog() {
    AppendSystemMenu();
    win::Send(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    win::Send(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_session.m_strPatchPath = win::NarrowFromNative(m_app.m_strPatchPath);
    LoadCaptions(m_app.m_langId);

    // The drop-down list's items, COM1 to COM16, none chosen.
    for (const std::string& port : FixedPortList()) win::AddComboString(Item(IDC_PORT_LIST), port);

    const app::OsFamilyProbe probe = app::ProbeOsFamily();
    m_session.m_bWin9x = probe.bWin9x;
    // Without a known system the port field stays empty and Upgrade enabled.
    if (!probe.success) return TRUE;
    if (m_session.m_bWin9x) {
        ShowWindow(Item(IDC_PORT_EDIT), SW_HIDE);
        ShowWindow(Item(IDC_PORT_LIST), SW_SHOW);
    } else {
        win::SetText(Item(IDC_PORT_EDIT), DiscoverComPort(flavour::kAnsiBuild));
    }
    // Enabled again once an image has been chosen.
    EnableWindow(Item(IDC_UPGRADE), FALSE);
    ShowInterruptedRun();
    return TRUE;
}

void CUpgradeDlg::AppendSystemMenu() {
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (!menu) return;
    const HINSTANCE module = ProgramModule();
    const std::string about = win::LoadStringText(module, IDS_ABOUTBOX);
    if (about.empty()) return;
    win::AppendMenuText(menu, MF_SEPARATOR, 0, std::string());
    win::AppendMenuText(menu, MF_STRING, IDM_HELP, win::LoadStringText(module, IDS_HELP));
    win::AppendMenuText(menu, MF_STRING, IDM_ABOUTBOX, about);
    win::AppendMenuText(menu, MF_STRING, IDM_RECOVERY, win::LoadStringText(module, IDS_RECOVERY));
}

void CUpgradeDlg::LoadCaptions(uint32_t langId) {
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        m_captions[i] = m_app.GetCatalogText(langId, catalog::kCaptions[i]);
    }
    ApplyCaptions();
}

void CUpgradeDlg::ApplyCaptions() {
    // Unconditionally: a text the catalog lacks empties its control.
    static constexpr int kTargets[] = {0,          IDC_GROUP,    IDC_PORT_LABEL, IDC_KIND_LABEL, IDC_FILE_LABEL,
                                       IDC_SERIAL_LABEL, IDC_STATUS_LABEL, IDC_FILE, IDC_UPGRADE, IDOK};
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        win::SetText(i == 0 ? m_hWnd : Item(kTargets[i]), win::NarrowFromNative(m_captions[i]));
    }
}

// ---- System menu, painting ---------------------------------------------------------

bool CUpgradeDlg::OnSysCommand(WPARAM nID) {
    // Help has no action of its own and gets no default processing either.
    if (nID == IDM_HELP) return true;
    switch (nID & 0xFFFF) {
    case IDM_ABOUTBOX: OnAbout(); return true;
    case IDM_RECOVERY: OnRecovery(); return true;
    default: break;
    }
    // Close asks OnCancel (refused while busy); the rest is the system's.
    if ((nID & 0xFFF0) == SC_CLOSE) {
        OnCancel();
        return true;
    }
    return false;
}

void CUpgradeDlg::OnAbout() { win::RunDialogBox(ProgramModule(), IDD_ABOUTBOX, m_hWnd, AboutProc, 0); }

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

// ---- Timers -------------------------------------------------------------------------

void CUpgradeDlg::OnTimer(UINT_PTR id) {
    if (id == upgrade::kProgressTimerId) {
        m_session.OnProgressTick();
    } else if (id == upgrade::kCloseTimerId) {
        KillTimer(m_hWnd, upgrade::kCloseTimerId);
        SetTimerState(upgrade::kCloseTimerId, false);
        // Past OnOK on purpose: the busy flag is still set after a successful run.
        EndDialog(m_hWnd, IDOK);
    }
}

void CUpgradeDlg::SetTimerState(UINT_PTR id, bool active) {
    if (id == upgrade::kProgressTimerId) m_bProgressTimer = active;
    else if (id == upgrade::kCloseTimerId) m_bCloseTimer = active;
}

bool CUpgradeDlg::TimerActive(int id) const {
    if (id == upgrade::kProgressTimerId) return m_bProgressTimer.load();
    if (id == upgrade::kCloseTimerId) return m_bCloseTimer.load();
    return false;
}

// ---- Ending -----------------------------------------------------------------------

// Refused, without a message, while an upgrade or an identification runs.
void CUpgradeDlg::OnOK() {
    if (!m_session.m_bBusy.load() && !m_bIdentifying) EndDialog(m_hWnd, IDOK);
}

void CUpgradeDlg::OnCancel() {
    if (!m_session.m_bBusy.load() && !m_bIdentifying) EndDialog(m_hWnd, IDCANCEL);
}

// ---- Upgrade ------------------------------------------------------------------------

void CUpgradeDlg::OnUpgrade() {
    // The last run's worker may still owe the window a call after it enabled Upgrade
    // (it enables Exit next), and the upgrade first joins that worker: it is waited
    // for here while its calls are answered.
    win::WaitServingCalls(m_session.m_pWorkerThread);
    upgrade::OnUpgrade(m_session);
    SyncPortControls();
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
