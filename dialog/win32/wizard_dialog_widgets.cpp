// What the Windows window does for the window's logic: its controls, its modal
// dialogs (message boxes, template 104's serial-number question, the Open dialog,
// About), its timers, its system menu, and the calls from other threads sent to the
// window's thread (m_call).  Texts cross as the program's narrow text (win_text.h).
#include "dialog/win32/wizard_dialog.h"

#include "platform/system/system.h"

#include "dialog/win32/own_words.h"
#include "dialog/win32/win_text.h"
#include "res/win32/resource_ids.h"

#include <commctrl.h>

#include <algorithm>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {


// The serial-number question: the prompt, and the text proposed and then typed.
struct SerialQuestion {
    std::string prompt;
    std::string text;
    uint32_t langId = 0;  // the window's language, for the caption and the buttons
};

INT_PTR CALLBACK SerialQuestionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* question = reinterpret_cast<SerialQuestion*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        win::SetText(GetDlgItem(window, IDC_RECOVERY_PROMPT), question->prompt);
        win::SetText(GetDlgItem(window, IDC_RECOVERY_SERIAL), question->text);
        win::SetText(window, win::OwnWord(question->langId, win::WindowWord::MessageCaption));
        win::SetText(GetDlgItem(window, IDOK), win::OwnWord(question->langId, win::WindowWord::Ok));
        win::SetText(GetDlgItem(window, IDCANCEL), win::OwnWord(question->langId, win::WindowWord::Cancel));
        return TRUE;  // the field gets the focus, its text selected
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        auto* question = reinterpret_cast<SerialQuestion*>(GetWindowLongPtrW(window, DWLP_USER));
        if (LOWORD(wParam) == IDOK) question->text = win::GetText(GetDlgItem(window, IDC_RECOVERY_SERIAL));
        EndDialog(window, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// ---- Threads ------------------------------------------------------------------------

bool CUpgradeDlg::RunOnWindowThread(const std::function<void()>& fn) { return m_call.Run(fn); }

void CUpgradeDlg::PostIdentified(upgrade::SelectOutcome outcome) {
    // Posted: lost with the window, should it go first (it joins the identification's
    // thread before it goes).
    if (const HWND window = m_call.Window()) PostMessageW(window, kIdentifiedMessage, static_cast<WPARAM>(outcome), 0);
}

void CUpgradeDlg::JoinServingCalls(std::thread& thread) { win::WaitServingCalls(thread); }

void* CUpgradeDlg::OwnerHandle() { return m_call.Window(); }

// ---- Controls -----------------------------------------------------------------------

void CUpgradeDlg::SetCaption(int index, const std::string& text) {
    static constexpr int kTargets[] = {0,        IDC_GROUP, IDC_PORT_LABEL, IDC_KIND_LABEL, IDC_FILE_LABEL,
                                       IDC_SERIAL_LABEL, IDC_STATUS_LABEL, IDC_FILE, IDC_UPGRADE, IDOK};
    if (index < 0 || index >= static_cast<int>(std::size(kTargets))) return;
    win::SetText(index == 0 ? m_hWnd : GetDlgItem(m_hWnd, kTargets[index]), text);
}

HWND CUpgradeDlg::ButtonOf(upgrade::Button button) const {
    switch (button) {
    case upgrade::Button::File: return m_btnFile;
    case upgrade::Button::Upgrade: return m_btnUpgrade;
    case upgrade::Button::Exit: return m_btnExit;
    }
    return m_btnExit;
}

void CUpgradeDlg::SetButtonEnabled(upgrade::Button button, bool enabled) {
    EnableWindow(ButtonOf(button), enabled ? TRUE : FALSE);
}

bool CUpgradeDlg::ButtonEnabled(upgrade::Button button) { return IsWindowEnabled(ButtonOf(button)) != FALSE; }

HWND CUpgradeDlg::FieldOf(Field field) const {
    switch (field) {
    case Field::Kind: return m_staticKind;
    case Field::Serial: return m_staticSerial;
    case Field::FileName: return m_editFileName;
    case Field::PortEdit: return m_editPort;
    case Field::PortList: return m_comboPort;
    }
    return nullptr;
}

std::string CUpgradeDlg::FieldText(Field field) { return win::GetText(FieldOf(field)); }

void CUpgradeDlg::SetFieldText(Field field, const std::string& text) { win::SetText(FieldOf(field), text); }

void CUpgradeDlg::ShowPortList() {
    ShowWindow(m_editPort, SW_HIDE);
    ShowWindow(m_comboPort, SW_SHOW);
}

void CUpgradeDlg::SetPortControlsEnabled(bool enabled) {
    const BOOL state = enabled ? TRUE : FALSE;
    EnableWindow(m_editPort, state);
    EnableWindow(m_comboPort, state);
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        EnableMenuItem(menu, IDM_RECOVERY, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

void CUpgradeDlg::SetBusyCursor(bool busy) {
    m_bBusyCursor = busy;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(busy ? 32514 : 32512)));  // IDC_WAIT, IDC_ARROW
}

void CUpgradeDlg::ClearLines() { win::Send(m_statusList, LB_RESETCONTENT, 0, 0); }

void CUpgradeDlg::InsertLine(int index, const std::string& text) {
    // The list measures the line while it takes it in (WM_MEASUREITEM): a line too
    // long for the list wraps onto as many rows as it needs.
    m_measuredLine = &text;
    if (index < 0) win::AddListString(m_statusList, text);
    else win::InsertListString(m_statusList, index, text);
    m_measuredLine = nullptr;
}

// ---- The status list's lines, drawn by the window -----------------------------

namespace {
// Room around a line's text in the status list.
constexpr int kLineMarginXPx = 2;
constexpr int kLineMarginYPx = 1;
// A list box's item is at most this tall.
constexpr int kMaxItemHeightPx = 255;
constexpr UINT kLineFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_LEFT | DT_TOP;
}  // namespace

int CUpgradeDlg::WrappedLineHeight(const std::string& text) const {
    RECT client;
    GetClientRect(m_statusList, &client);
    // Measured as if the vertical scroll bar were there: when it comes with a later
    // line, the rows of the earlier ones stay tall enough.
    const bool scrollBarShown = (GetWindowLongPtrW(m_statusList, GWL_STYLE) & WS_VSCROLL) != 0;
    const LONG width = client.right - (scrollBarShown ? 0 : GetSystemMetrics(SM_CXVSCROLL));
    RECT r{0, 0, std::max(1L, width - 2 * kLineMarginXPx), 0};
    HDC dc = GetDC(m_statusList);
    if (!dc) return 16;
    const auto font = reinterpret_cast<HFONT>(win::Send(m_statusList, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    // An empty line is one row tall.
    win::DrawTextOf(dc, text.empty() ? std::string(" ") : text, &r, kLineFormat | DT_CALCRECT);
    if (previous) SelectObject(dc, previous);
    ReleaseDC(m_statusList, dc);
    return std::min<int>(kMaxItemHeightPx, (r.bottom - r.top) + 2 * kLineMarginYPx);
}

bool CUpgradeDlg::OnMeasureLine(MEASUREITEMSTRUCT& item) const {
    if (item.CtlID != IDC_STATUS) return false;
    // Asked while InsertLine hands the line over; a line of unknown text gets the
    // text the list holds.
    const std::string text = m_measuredLine ? *m_measuredLine : win::ListString(m_statusList, static_cast<int>(item.itemID));
    item.itemHeight = static_cast<UINT>(WrappedLineHeight(text));
    return true;
}

bool CUpgradeDlg::OnDrawLine(const DRAWITEMSTRUCT& item) const {
    if (item.CtlID != IDC_STATUS) return false;
    if (item.itemID == static_cast<UINT>(-1)) return true;  // an empty list's focus
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const COLORREF oldText = SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const int oldMode = SetBkMode(item.hDC, TRANSPARENT);
    RECT r = item.rcItem;
    InflateRect(&r, -kLineMarginXPx, -kLineMarginYPx);
    win::DrawTextOf(item.hDC, win::ListString(m_statusList, static_cast<int>(item.itemID)), &r, kLineFormat);
    SetBkMode(item.hDC, oldMode);
    SetTextColor(item.hDC, oldText);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
    return true;
}

void CUpgradeDlg::RemoveLine(int index) { win::Send(m_statusList, LB_DELETESTRING, static_cast<WPARAM>(index), 0); }

void CUpgradeDlg::SetBarRange(int top) {
    top = std::max(0, top);
    // The Unicode program's bar has a 16-bit range, the ANSI program's a 32-bit one.
    if constexpr (flavour::kAnsiBuild) win::Send(m_progress, PBM_SETRANGE32, 0, top);
    else win::Send(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, std::min(top, 0xFFFF)));
}

void CUpgradeDlg::SetBarPos(int position) {
    win::Send(m_progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool CUpgradeDlg::StartWindowTimer(int id, unsigned periodMs) {
    return SetTimer(m_hWnd, static_cast<UINT_PTR>(id), periodMs, nullptr) != 0;
}

void CUpgradeDlg::StopWindowTimer(int id) { KillTimer(m_hWnd, static_cast<UINT_PTR>(id)); }

// ---- Modal dialogs ------------------------------------------------------------------

void CUpgradeDlg::ShowBox(MessageKind kind, const std::string& text) {
    const UINT icon = kind == MessageKind::Information ? MB_ICONINFORMATION
                      : kind == MessageKind::Warning   ? MB_ICONWARNING
                                                       : MB_ICONERROR;
    win::MessageBoxText(m_hWnd, text, win::OwnWord(LangId(), win::WindowWord::MessageCaption), MB_OK | icon);
}

bool CUpgradeDlg::AskYesNo(Question question, const std::string& text) {
    // Writing the placeholder is what the technician must choose, not the default.
    const UINT type = question == Question::Recovery ? MB_YESNO | MB_ICONERROR
                                                     : MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    return win::MessageBoxText(m_hWnd, text, win::OwnWord(LangId(), win::WindowWord::MessageCaption), type) ==
           IDYES;
}

std::optional<std::string> CUpgradeDlg::AskSerial(const std::string& prompt, const std::string& proposal) {
    SerialQuestion question{prompt, proposal, LangId()};
    const INT_PTR answer = win::RunDialogBox(GetModuleHandleW(nullptr), IDD_RECOVERY_SERIAL, m_hWnd,
                                             SerialQuestionProc, reinterpret_cast<LPARAM>(&question));
    if (answer != IDOK) return std::nullopt;
    return question.text;
}

std::optional<std::string> CUpgradeDlg::AskImageFile(const std::string& folder, const std::string& pattern) {
    return win::ChooseOpenFile(m_hWnd, folder, pattern, upgrade::kImageFilterLabel);
}

// ---- The window -----------------------------------------------------------------------

void CUpgradeDlg::PopUpWindowMenu(std::optional<ScreenPoint> at) {
    const HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (!menu) return;
    POINT where{};
    if (at) {
        where = POINT{at->x, at->y};
    } else {
        // From the keyboard: at the corner of the control with the focus.
        const HWND focus = GetFocus();
        RECT r;
        GetWindowRect(focus && (focus == m_hWnd || IsChild(m_hWnd, focus)) ? focus : m_hWnd, &r);
        where = POINT{r.left, r.top};
    }
    // The system's own entries as the window's frame allows them, as the system
    // shows them on the caption.
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    const auto allow = [menu](UINT command, bool allowed) {
        EnableMenuItem(menu, command, MF_BYCOMMAND | (allowed ? MF_ENABLED : MF_GRAYED));
    };
    allow(SC_RESTORE, IsIconic(m_hWnd) || IsZoomed(m_hWnd));
    allow(SC_MOVE, !IsZoomed(m_hWnd));
    allow(SC_SIZE, (style & WS_THICKFRAME) != 0 && !IsIconic(m_hWnd) && !IsZoomed(m_hWnd));
    allow(SC_MINIMIZE, (style & WS_MINIMIZEBOX) != 0 && !IsIconic(m_hWnd));
    allow(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) != 0 && !IsZoomed(m_hWnd));
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, where.x, where.y, 0, m_hWnd, nullptr));
    // The entry chosen goes the way of a system-menu command.
    if (command != 0) win::Send(m_hWnd, WM_SYSCOMMAND, command, 0);
}

// app::IDOK and app::IDCANCEL are the system's own values.
void CUpgradeDlg::EndWindow(int result) { EndDialog(m_hWnd, result); }

std::string CUpgradeDlg::OwnWords(OwnText text) { return win::OwnWord(LangId(), text); }

// ---- The loader's progress in words ---------------------------------------------------

namespace {

// The progress bar draws no text of its own: its window text is drawn over it, centred
// in the window's font, after the bar has painted itself.  The bar's own procedure
// is kept in its GWLP_USERDATA.
LRESULT CALLBACK BarTextProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(bar, GWLP_USERDATA));
    LRESULT result = 0;
    if constexpr (flavour::kAnsiBuild) result = CallWindowProcA(own, bar, message, wParam, lParam);
    else result = CallWindowProcW(own, bar, message, wParam, lParam);
    if (message != WM_PAINT) return result;
    const std::string text = win::GetText(bar);
    if (text.empty()) return result;
    if (HDC dc = GetDC(bar)) {
        RECT area;
        GetClientRect(bar, &area);
        const auto font = reinterpret_cast<HFONT>(win::Send(GetParent(bar), WM_GETFONT, 0, 0));
        const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
        if constexpr (flavour::kAnsiBuild) {
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, kFormat);
        } else {
            const std::wstring wide = win::Wide(text);
            DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &area, kFormat);
        }
        if (previous) SelectObject(dc, previous);
        ReleaseDC(bar, dc);
    }
    return result;
}

}  // namespace

void CUpgradeDlg::SetBarText(const std::string& text) {
    if (!m_progress) return;
    // Taken over on the first text; the bar paints as before while it has none.
    if (GetWindowLongPtrW(m_progress, GWLP_USERDATA) == 0) {
        LONG_PTR own = 0;
        if constexpr (flavour::kAnsiBuild) {
            own = SetWindowLongPtrA(m_progress, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarTextProc));
        } else {
            own = SetWindowLongPtrW(m_progress, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarTextProc));
        }
        SetWindowLongPtrW(m_progress, GWLP_USERDATA, own);
    }
    win::SetText(m_progress, text);
    InvalidateRect(m_progress, nullptr, TRUE);
}

int CUpgradeDlg::LineCount() {
    const LRESULT count = win::Send(m_statusList, LB_GETCOUNT, 0, 0);
    return count == LB_ERR ? 0 : static_cast<int>(count);
}

// ---- The status list as text (Copy) --------------------------------------------------

std::vector<std::string> CUpgradeDlg::Lines() {
    std::vector<std::string> lines;
    const LRESULT count = win::Send(m_statusList, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) lines.push_back(win::ListString(m_statusList, i));
    return lines;
}

bool CUpgradeDlg::PutOnClipboard(const std::string& text) { return win::PutClipboardText(m_hWnd, text); }

bool CUpgradeDlg::OnCopyKey(const MSG& message) {
    // Ctrl+C reaches the list as the character 3 once the loop has translated it.
    if (message.hwnd != m_statusList || message.message != WM_CHAR || message.wParam != 3) return false;
    OnCopy();
    return true;
}

// ---- The port drop-down ---------------------------------------------------------------

void CUpgradeDlg::SetPortChoices(const std::vector<std::string>& entries, int selected) {
    win::Send(m_comboPort, CB_RESETCONTENT, 0, 0);
    int widest = 0;
    for (const std::string& entry : entries) {
        win::AddComboString(m_comboPort, entry);
        widest = std::max(widest, win::TextWidth(m_comboPort, entry));
    }
    win::Send(m_comboPort, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // The closed box shows what fits of an entry; the opened list shows each whole.
    RECT box{};
    GetWindowRect(m_comboPort, &box);
    const int listWidth = widest + GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE);
    win::Send(m_comboPort, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max<int>(listWidth, box.right - box.left)), 0);
}

int CUpgradeDlg::ChosenPortIndex() {
    const LRESULT index = win::Send(m_comboPort, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
