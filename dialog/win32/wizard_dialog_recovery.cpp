// Interface Recovery as the window shows it: the question, the serial number it
// will write (asked when it is switched on, from template 104, pre-filled with the
// number of the run journal's interrupted run on the port, saying from when), and
// the caption and first status line that say it is on; the status line at start-up
// that tells of an interrupted run.  Also the window's own message boxes and
// catalog texts.
#include "dialog/win32/wizard_dialog.h"

#include "dialog/win32/win_text.h"
#include "res/win32/resource_ids.h"
#include "upgrade/command_protocol.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

// The caption of every message box of the wizard, in both programs.
constexpr const char* kMessageCaption = "Quillon Upgrade Wizard";

// Marks the status list's recovery line, so that it is updated, not repeated.
constexpr LPARAM kRecoveryLineMark = 0x5245;

// The serial-number question: the prompt, and the text proposed and then typed.
struct SerialQuestion {
    std::string prompt;
    std::string text;
};

INT_PTR CALLBACK SerialQuestionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* question = reinterpret_cast<SerialQuestion*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        win::SetText(GetDlgItem(window, IDC_RECOVERY_PROMPT), question->prompt);
        win::SetText(GetDlgItem(window, IDC_RECOVERY_SERIAL), question->text);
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

std::string Trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string CUpgradeDlg::WindowText(const catalog::CatalogEntry& entry, const std::vector<std::string>& args) const {
    const std::string text = win::NarrowFromNative(m_app.GetCatalogText(m_app.m_langId, entry));
    // Filled in one pass, so that a %2 inside the first argument stays as it is.
    std::string filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t number = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '0') : 0;
        if (text[i] == '%' && number >= 1 && number <= args.size()) {
            filled += args[number - 1];
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

void CUpgradeDlg::ShowBox(UINT iconType, const std::string& text) {
    win::MessageBoxText(m_hWnd, text, kMessageCaption, MB_OK | iconType);
}

void CUpgradeDlg::OnRecovery() {
    const std::string question = WindowText(catalog::Message::RecoveryQuestion);
    if (win::MessageBoxText(m_hWnd, question, kMessageCaption, MB_YESNO | MB_ICONERROR) != IDYES) return;
    // Recovery writes the serial number the technician states; without one it stays
    // as it was.  Once on, it stays on until the window ends.
    if (!AskRecoverySerial()) return;
    m_session.m_bRecovery = 1;
    ShowRecoveryState();
}

std::optional<journal::OpenRun> CUpgradeDlg::InterruptedRunOnPort() const {
    const std::string port = win::GetText(Item(m_session.m_bWin9x ? IDC_PORT_LIST : IDC_PORT_EDIT));
    if (port.empty()) return std::nullopt;
    return m_journal->LatestOpenRunOn(port, m_session.m_strPortTarget);
}

void CUpgradeDlg::ShowInterruptedRun() {
    const std::optional<journal::OpenRun> run = InterruptedRunOnPort();
    if (!run) return;
    InsertStatusLine(-1, "The run of " + journal::ShownTime(run->began.time) + " on " + run->began.port +
                             " left the interface erased; its serial number is " + run->began.serial +
                             ". Interface Recovery (system menu) restores it.");
}

bool CUpgradeDlg::AskRecoverySerial() {
    // The number of the port's interrupted run, else the one read from the
    // interface earlier in this session, if any.
    const std::optional<journal::OpenRun> interrupted = InterruptedRunOnPort();
    std::string prompt = WindowText(catalog::Window::RecoverySerialPrompt);
    std::string known = m_session.m_strSerial;
    if (interrupted && upgrade::IsValidSerial(interrupted->began.serial)) {
        known = interrupted->began.serial;
        prompt += "\r\nSerial number " + known + " from the interrupted run of " +
                  journal::ShownTime(interrupted->began.time) + " on " + interrupted->began.port + ".";
    }
    // The placeholder is never proposed: accepting the question as it opens must not
    // write it in silence.
    if (known == upgrade::kDefaultSerial) known.clear();
    SerialQuestion question{prompt, upgrade::IsValidSerial(known) ? known : std::string()};
    for (;;) {
        const INT_PTR answer = win::RunDialogBox(GetModuleHandleW(nullptr), IDD_RECOVERY_SERIAL, m_hWnd,
                                                 SerialQuestionProc, reinterpret_cast<LPARAM>(&question));
        if (answer != IDOK) return false;
        const std::string typed = Trimmed(question.text);
        if (upgrade::IsValidSerial(typed)) {
            m_session.m_strSerial = typed;
            m_session.m_bAcceptPlaceholder = 0;
            win::SetText(Item(IDC_SERIAL), typed);
            return true;
        }
        if (typed.empty()) {
            // Nothing typed: the placeholder is written only when the technician says so.
            const std::string agree = "No serial number was typed. Write the placeholder " +
                                      std::string(upgrade::kDefaultSerial) +
                                      " to the interface? It then carries no number of its own. Choose No to "
                                      "type the number on its label.";
            if (win::MessageBoxText(m_hWnd, agree, kMessageCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
                IDYES) {
                m_session.m_strSerial = std::string(upgrade::kDefaultSerial);
                m_session.m_bAcceptPlaceholder = 1;
                win::SetText(Item(IDC_SERIAL), m_session.m_strSerial);
                return true;
            }
            continue;
        }
        ShowBox(MB_ICONWARNING, WindowText(catalog::Window::RecoverySerialRefused, {typed}));
        question.text = typed;
    }
}

void CUpgradeDlg::ShowRecoveryState() {
    if (!m_session.m_bRecovery.load()) return;
    win::SetText(m_hWnd, WindowText(catalog::Window::RecoveryTitle, {win::NarrowFromNative(m_captions[0])}));
    const std::string line = WindowText(catalog::Window::RecoveryStatusLine, {m_session.m_strSerial});
    const HWND list = Item(IDC_STATUS);
    if (win::Send(list, LB_GETCOUNT, 0, 0) > 0 && win::Send(list, LB_GETITEMDATA, 0, 0) == kRecoveryLineMark) {
        win::Send(list, LB_DELETESTRING, 0, 0);
    }
    InsertStatusLine(0, line);
    win::Send(list, LB_SETITEMDATA, 0, kRecoveryLineMark);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
