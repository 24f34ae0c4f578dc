// "File(&F)...": the identification runs on a thread of its own, so that the
// window keeps repainting while the interface settles and answers.  Meanwhile the
// window shows a busy cursor, File, Upgrade and the port controls are disabled and
// the window refuses to end; the image selection reaches the window (its fields,
// the Open dialog, its messages) through the view operations, which carry each
// call out on the user-interface thread.  A port that cannot be opened is named
// with the reason the port layer gives.
#include "dialog/qt/wizard_dialog.h"

#include "dialog/qt/native_text.h"
#include "dialog/qt/window_menu.h"
#include "platform/comm/comm.h"
#include "upgrade/port_pin.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

void CUpgradeDlg::OnSelectFile() {
    if (m_bIdentifying) return;
    m_bIdentifying = true;
    m_bUpgradeWasEnabled = m_btnUpgrade->isEnabled();
    m_btnFile->setEnabled(false);
    m_btnUpgrade->setEnabled(false);
    SyncPortControls();
    setCursor(Qt::WaitCursor);
    StartIdentification();
}

void CUpgradeDlg::StartIdentification() {
    // Read here, before the thread starts; the port controls stay disabled until
    // the identification ends, so the selection reads the same name.
    const std::string port = m_session.PortName();
    m_identifyThread = std::thread([this, port] {
        // The port is pinned here: the run that follows opens what was identified.
        const upgrade::SelectOutcome outcome = upgrade::PinPortAndSelectFile(m_session);
        // Queued to the window: dropped with it, should it go first (it joins this
        // thread before it goes).
        QMetaObject::invokeMethod(
            this, [this, outcome, port] { OnIdentificationDone(outcome, port); }, Qt::QueuedConnection);
    });
}

void CUpgradeDlg::OnIdentificationDone(upgrade::SelectOutcome outcome, const std::string& port) {
    // The thread has nothing left to do but end.
    if (m_identifyThread.joinable()) m_identifyThread.join();
    m_bIdentifying = false;
    unsetCursor();
    // A chosen image has enabled Upgrade and disabled File for good; otherwise
    // File may be tried again.
    if (outcome != upgrade::SelectOutcome::Chosen) {
        m_btnFile->setEnabled(true);
        m_btnUpgrade->setEnabled(m_bUpgradeWasEnabled);
    }
    SyncPortControls();
    if (outcome == upgrade::SelectOutcome::PortFailed) ShowPortFailure(port);
}

void CUpgradeDlg::ShowPortFailure(const std::string& port) {
    if (port.empty()) {
        // The ANSI program's list starts with no port chosen.
        ShowBox(QMessageBox::Warning,
                WindowText(m_session.m_bWin9x ? catalog::Window::NoPortChosen : catalog::Window::NoPortFound));
        return;
    }
    // The selection does not say why; the port layer does, asked once more.
    platform::CommFailure failure;
    if (auto device = platform::openCommDevice(port, &failure)) {
        device->close();
        failure = {};
    }
    QString reason;
    switch (failure.kind) {
    case platform::CommErrorKind::NotFound: reason = WindowText(catalog::Window::PortNotFound); break;
    case platform::CommErrorKind::Busy: reason = WindowText(catalog::Window::PortBusy); break;
    case platform::CommErrorKind::AccessDenied:
        // The port layer's words name the group that gives access.
        reason = WindowText(catalog::Window::PortAccessDenied) + QLatin1Char('\n') + QString::fromStdString(failure.message);
        break;
    default:
        reason = QString::fromStdString(failure.message.empty() ? platform::toString(failure.kind) : failure.message);
        break;
    }
    ShowBox(QMessageBox::Warning, WindowText(catalog::Window::PortOpenFailed, {DisplayFromNarrow(port), reason}));
}

void CUpgradeDlg::SyncPortControls() {
    const bool idle = !m_bIdentifying && m_session.m_bBusy.load() == 0;
    m_editPort->setEnabled(idle);
    m_comboPort->setEnabled(idle);
    // The serial number a run writes back must not change under it.
    if (QAction* recovery = WindowMenuAction(m_windowMenu, IDM_RECOVERY)) recovery->setEnabled(idle);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
