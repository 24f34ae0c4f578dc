// "File(&F)...": the identification runs on a thread of its own, so that the
// window keeps repainting while the interface settles and answers.  Meanwhile the
// window shows the busy cursor, File, Upgrade and the port controls are disabled
// and the window refuses to end; the image selection reaches the window (its
// fields, the Open dialog, its messages) through the view operations.  A port that
// cannot be opened is named with the reason the port layer gives.
#include "dialog/win32/wizard_dialog.h"

#include "dialog/win32/win_text.h"
#include "platform/comm/comm.h"
#include "upgrade/port_pin.h"
#include "platform/system/system.h"
#include "res/win32/resource_ids.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

void CUpgradeDlg::OnSelectFile() {
    if (m_bIdentifying) return;
    m_bIdentifying = true;
    m_bUpgradeWasEnabled = IsWindowEnabled(Item(IDC_UPGRADE)) != FALSE;
    EnableWindow(Item(IDC_FILE), FALSE);
    EnableWindow(Item(IDC_UPGRADE), FALSE);
    SyncPortControls();
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
    // Read here, before the thread starts; the port controls stay disabled until
    // the identification ends, so the selection reads the same name.
    m_strIdentifyPort = m_session.PortName();
    const HWND window = m_hWnd;
    m_identifyThread = std::thread([this, window] {
        // The port is pinned here: the run that follows opens what was identified.
        const upgrade::SelectOutcome outcome = upgrade::PinPortAndSelectFile(m_session);
        // Posted: lost with the window, should it go first (it joins this thread
        // before it goes).
        PostMessageW(window, kIdentifiedMessage, static_cast<WPARAM>(outcome), 0);
    });
}

void CUpgradeDlg::OnIdentificationDone(upgrade::SelectOutcome outcome) {
    // The thread has nothing left to do but end.
    win::WaitServingCalls(m_identifyThread);
    m_bIdentifying = false;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
    // A chosen image has enabled Upgrade and disabled File for good; otherwise File
    // may be tried again.
    if (outcome != upgrade::SelectOutcome::Chosen) {
        EnableWindow(Item(IDC_FILE), TRUE);
        EnableWindow(Item(IDC_UPGRADE), m_bUpgradeWasEnabled ? TRUE : FALSE);
    }
    SyncPortControls();
    if (outcome == upgrade::SelectOutcome::PortFailed) ShowPortFailure(m_strIdentifyPort);
}

void CUpgradeDlg::ShowPortFailure(const std::string& port) {
    if (port.empty()) {
        // The ANSI program's list starts with no port chosen.
        ShowBox(MB_ICONWARNING,
                WindowText(m_session.m_bWin9x ? catalog::Window::NoPortChosen : catalog::Window::NoPortFound));
        return;
    }
    // The selection does not say why; the port layer does, asked once more.
    platform::CommFailure failure;
    if (auto device = platform::openCommDevice(port, &failure)) {
        device->close();
        failure = {};
    }
    // The port layer words its reasons in UTF-8; the ANSI program shows code page text.
    if constexpr (flavour::kAnsiBuild) failure.message = platform::utf8ToAnsi(failure.message);
    std::string reason;
    switch (failure.kind) {
    case platform::CommErrorKind::NotFound: reason = WindowText(catalog::Window::PortNotFound); break;
    case platform::CommErrorKind::Busy: reason = WindowText(catalog::Window::PortBusy); break;
    case platform::CommErrorKind::AccessDenied:
        reason = WindowText(catalog::Window::PortAccessDenied) + "\n" + failure.message;
        break;
    default: reason = failure.message.empty() ? platform::toString(failure.kind) : failure.message; break;
    }
    ShowBox(MB_ICONWARNING, WindowText(catalog::Window::PortOpenFailed, {port, reason}));
}

void CUpgradeDlg::SyncPortControls() {
    const BOOL idle = !m_bIdentifying && m_session.m_bBusy.load() == 0 ? TRUE : FALSE;
    EnableWindow(Item(IDC_PORT_EDIT), idle);
    EnableWindow(Item(IDC_PORT_LIST), idle);
    // The serial number a run writes back must not change under it.
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        EnableMenuItem(menu, IDM_RECOVERY, MF_BYCOMMAND | (idle ? MF_ENABLED : MF_GRAYED));
    }
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
