// The window as the upgrade procedure's view: every operation is sent to the
// window's thread (m_call) and returns when it is done.  Texts cross as the
// program's narrow text (win_text.h).
#include "dialog/win32/wizard_dialog.h"

#include "dialog/win32/win_text.h"
#include "res/win32/resource_ids.h"

#include <commctrl.h>

#include <algorithm>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {
// Room beside the text of a list line: the list's own margins.
constexpr int kListLineMarginPx = 8;
}  // namespace

void CUpgradeDlg::InsertStatusLine(int index, const std::string& text) {
    const HWND list = Item(IDC_STATUS);
    if (index < 0) win::AddListString(list, text);
    else win::InsertListString(list, index, text);
    // Added without scrolling there; a line too long for the list can be scrolled to.
    const int width = win::TextWidth(list, text) + kListLineMarginPx;
    if (width > m_nListExtent) {
        m_nListExtent = width;
        win::Send(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
    }
}

void CUpgradeDlg::ClearStatusList() {
    m_call.Run([this] {
        win::Send(Item(IDC_STATUS), LB_RESETCONTENT, 0, 0);
        m_nListExtent = 0;
        win::Send(Item(IDC_STATUS), LB_SETHORIZONTALEXTENT, 0, 0);
        // Recovery stays in sight as the first line of every run.
        ShowRecoveryState();
    });
}

void CUpgradeDlg::AddStatusLine(const std::string& text) {
    m_call.Run([this, &text] { InsertStatusLine(-1, text); });
}

void CUpgradeDlg::SetProgressRange(int maximum) {
    m_call.Run([this, maximum] {
        const int top = std::max(0, maximum);
        // The Unicode program's bar has a 16-bit range, the ANSI program's a 32-bit one.
        if constexpr (flavour::kAnsiBuild) win::Send(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, top);
        else win::Send(Item(IDC_PROGRESS), PBM_SETRANGE, 0, MAKELPARAM(0, std::min(top, 0xFFFF)));
    });
}

void CUpgradeDlg::SetProgressPos(int position) {
    m_call.Run([this, position] { win::Send(Item(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0); });
}

void CUpgradeDlg::EnableButton(upgrade::Button button, bool enabled) {
    m_call.Run([this, button, enabled] {
        // A failed run enables Exit last, after it has cleared the busy flag: the
        // port controls come back with it, before it.
        if (button == upgrade::Button::Exit && enabled) SyncPortControls();
        switch (button) {
        case upgrade::Button::File: EnableWindow(Item(IDC_FILE), enabled); break;
        case upgrade::Button::Upgrade: EnableWindow(Item(IDC_UPGRADE), enabled); break;
        case upgrade::Button::Exit: EnableWindow(Item(IDOK), enabled); break;
        }
    });
}

std::string CUpgradeDlg::KindText() {
    return m_call.Get<std::string>([this] { return win::GetText(Item(IDC_KIND)); }, {});
}

void CUpgradeDlg::SetKindText(const std::string& text) {
    m_call.Run([this, &text] { win::SetText(Item(IDC_KIND), text); });
}

void CUpgradeDlg::SetSerialText(const std::string& text) {
    m_call.Run([this, &text] { win::SetText(Item(IDC_SERIAL), text); });
}

void CUpgradeDlg::SetFileNameText(const std::string& text) {
    m_call.Run([this, &text] { win::SetText(Item(IDC_FILE_NAME), text); });
}

std::string CUpgradeDlg::EditPortText() {
    return m_call.Get<std::string>([this] { return win::GetText(Item(IDC_PORT_EDIT)); }, {});
}

std::string CUpgradeDlg::ComboPortText() {
    return m_call.Get<std::string>([this] { return win::GetText(Item(IDC_PORT_LIST)); }, {});
}

void CUpgradeDlg::ShowMessage(const std::string& text) {
    m_call.Run([this, &text] { ShowBox(IconForMessage(text), text); });
}

std::optional<std::string> CUpgradeDlg::ChooseImageFile(const std::string& folder, const std::string& pattern) {
    return m_call.Get<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
            return win::ChooseOpenFile(m_hWnd, folder, pattern, upgrade::kImageFilterLabel);
        },
        std::nullopt);
}

void CUpgradeDlg::StartTimer(int id, unsigned periodMs) {
    // Starting a running timer starts its period anew, as SetTimer does.
    m_call.Run([this, id, periodMs] {
        const auto timer = static_cast<UINT_PTR>(id);
        SetTimerState(timer, SetTimer(m_hWnd, timer, periodMs, nullptr) != 0);
    });
}

void CUpgradeDlg::StopTimer(int id) {
    m_call.Run([this, id] {
        KillTimer(m_hWnd, static_cast<UINT_PTR>(id));
        SetTimerState(static_cast<UINT_PTR>(id), false);
    });
}

UINT CUpgradeDlg::IconForMessage(const std::string& text) const {
    // The procedure hands over the text only; its catalog entry tells the kind.
    namespace Message = catalog::Message;
    const auto is = [&](const catalog::CatalogEntry& message) { return text == m_session.Text(message); };
    if (is(Message::Completed) || is(Message::NoImageChosen)) return MB_ICONINFORMATION;
    if (is(Message::NoAnswer)) return MB_ICONWARNING;  // check and retry
    return MB_ICONERROR;                               // the run's failures
}

void* CUpgradeDlg::OwnerWindow() { return m_call.Window(); }

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
