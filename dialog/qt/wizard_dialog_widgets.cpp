// What the Qt window does for the window's logic: its widgets, its modal dialogs
// (run through the modal runner), its timers, the window menu, and the calls from
// other threads carried out on the user-interface thread (m_ui).  Texts cross as the
// program's narrow text (native_text.h).
#include "dialog/qt/wizard_dialog.h"

#include "dialog/qt/about_dialog.h"
#include "dialog/qt/image_file_dialog.h"
#include "dialog/qt/message_box.h"
#include "dialog/qt/native_text.h"
#include "dialog/qt/window_menu.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// ---- Threads ------------------------------------------------------------------------

bool CUpgradeDlg::RunOnWindowThread(const std::function<void()>& fn) { return m_ui.Run(fn); }

void CUpgradeDlg::PostIdentified(upgrade::SelectOutcome outcome) {
    // Queued to the window: dropped with it, should it go first (it joins the
    // identification's thread before it goes).
    QMetaObject::invokeMethod(this, [this, outcome] { OnIdentificationDone(outcome); }, Qt::QueuedConnection);
}

void CUpgradeDlg::JoinServingCalls(std::thread& thread) {
    // Joining from here would hang while the thread still has a call to make: its
    // calls are carried out until it has ended.
    m_ui.WaitForCallerThreadsToEnd();
    if (thread.joinable()) thread.join();
}

void* CUpgradeDlg::OwnerHandle() { return static_cast<QWidget*>(this); }

// ---- Controls -----------------------------------------------------------------------

void CUpgradeDlg::SetCaption(int index, const std::string& text) {
    const QString shown = DisplayFromNarrow(text);
    static constexpr int kLabels[] = {IDC_PORT_LABEL, IDC_KIND_LABEL, IDC_FILE_LABEL, IDC_SERIAL_LABEL,
                                      IDC_STATUS_LABEL};
    switch (index) {
    case 0: setWindowTitle(shown); break;
    case 1: m_group->setTitle(shown); break;
    case 7: m_btnFile->setText(shown); break;
    case 8: m_btnUpgrade->setText(shown); break;
    case 9: m_btnExit->setText(shown); break;
    default:
        if (index >= 2 && index <= 6) static_cast<QLabel*>(m_controls[kLabels[index - 2]])->setText(shown);
        break;
    }
}

QPushButton* CUpgradeDlg::ButtonOf(upgrade::Button button) const {
    switch (button) {
    case upgrade::Button::File: return m_btnFile;
    case upgrade::Button::Upgrade: return m_btnUpgrade;
    case upgrade::Button::Exit: return m_btnExit;
    }
    return m_btnExit;
}

void CUpgradeDlg::SetButtonEnabled(upgrade::Button button, bool enabled) { ButtonOf(button)->setEnabled(enabled); }

bool CUpgradeDlg::ButtonEnabled(upgrade::Button button) { return ButtonOf(button)->isEnabled(); }

std::string CUpgradeDlg::FieldText(Field field) {
    switch (field) {
    case Field::Kind: return NarrowFromDisplay(m_staticKind->text());
    case Field::Serial: return NarrowFromDisplay(m_staticSerial->text());
    case Field::FileName: return NarrowFromDisplay(m_editFileName->text());
    case Field::PortEdit: return NarrowFromDisplay(m_editPort->text());
    case Field::PortList: return NarrowFromDisplay(m_comboPort->currentText());
    }
    return {};
}

void CUpgradeDlg::SetFieldText(Field field, const std::string& text) {
    const QString shown = DisplayFromNarrow(text);
    switch (field) {
    case Field::Kind: m_staticKind->setText(shown); break;
    case Field::Serial: m_staticSerial->setText(shown); break;
    case Field::FileName: m_editFileName->setText(shown); break;
    case Field::PortEdit: m_editPort->setText(shown); break;
    case Field::PortList: m_comboPort->setCurrentText(shown); break;
    }
}

void CUpgradeDlg::ShowPortList() {
    m_editPort->hide();
    m_comboPort->show();
}

void CUpgradeDlg::SetPortControlsEnabled(bool enabled) {
    m_editPort->setEnabled(enabled);
    m_comboPort->setEnabled(enabled);
    if (QAction* recovery = WindowMenuAction(m_windowMenu, IDM_RECOVERY)) recovery->setEnabled(enabled);
}

void CUpgradeDlg::SetBusyCursor(bool busy) {
    if (busy) setCursor(Qt::WaitCursor);
    else unsetCursor();
}

void CUpgradeDlg::ClearLines() { m_statusList->clear(); }

void CUpgradeDlg::InsertLine(int index, const std::string& text) {
    // A line too long for the list wraps (the list's word wrap), and shows whole as
    // its tool tip.
    auto* item = new QListWidgetItem(DisplayFromNarrow(text));
    item->setToolTip(item->text());
    if (index < 0) m_statusList->addItem(item);
    else m_statusList->insertItem(index, item);
}

void CUpgradeDlg::RemoveLine(int index) { delete m_statusList->takeItem(index); }

void CUpgradeDlg::SetBarRange(int top) {
    m_progressTop = std::max(0, top);
    // A range of 0 to 0 shows an empty bar, not Qt's busy indicator.
    m_progress->setRange(0, std::max(1, m_progressTop));
    m_progress->setValue(std::clamp(m_progress->value(), 0, m_progressTop));
}

void CUpgradeDlg::SetBarPos(int position) {
    // A position outside the range shows as its nearest end.
    m_progress->setValue(std::clamp(position, 0, m_progressTop));
}

bool CUpgradeDlg::StartWindowTimer(int id, unsigned periodMs) {
    QTimer* timer = id == upgrade::kProgressTimerId ? &m_progressTimer
                    : id == upgrade::kCloseTimerId  ? &m_closeTimer
                    : id == kPortListTimerId        ? &m_portListTimer
                                                    : nullptr;
    if (!timer) return false;
    timer->start(static_cast<int>(periodMs));
    return true;
}

void CUpgradeDlg::StopWindowTimer(int id) {
    if (id == upgrade::kProgressTimerId) m_progressTimer.stop();
    else if (id == upgrade::kCloseTimerId) m_closeTimer.stop();
    else if (id == kPortListTimerId) m_portListTimer.stop();
}

// ---- Modal dialogs ------------------------------------------------------------------

int CUpgradeDlg::RunModal(QDialog& dialog) { return m_runModal ? m_runModal(dialog) : dialog.exec(); }

void CUpgradeDlg::ShowBox(MessageKind kind, const std::string& text) {
    const QMessageBox::Icon icon = kind == MessageKind::Information ? QMessageBox::Information
                                   : kind == MessageKind::Warning   ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    QMessageBox box(icon, MessageCaption(), DisplayFromNarrow(text), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("message"));
    FitTitle(box);
    RunModal(box);
}

bool CUpgradeDlg::AskYesNo(Question question, const std::string& text) {
    const bool recovery = question == Question::Recovery;
    QMessageBox box(recovery ? QMessageBox::Critical : QMessageBox::Question, MessageCaption(),
                    DisplayFromNarrow(text), QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(recovery                          ? QStringLiteral("recoveryQuestion")
                      : question == Question::Close ? QStringLiteral("closeQuestion")
                                                    : QStringLiteral("placeholderQuestion"));
    // Writing the placeholder is what the technician must choose, not the default.
    if (!recovery) box.setDefaultButton(QMessageBox::No);
    FitTitle(box);
    return RunModal(box) == QMessageBox::Yes;
}

std::optional<std::string> CUpgradeDlg::AskSerial(const std::string& prompt, const std::string& proposal) {
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("recoverySerial"));
    ask.setWindowTitle(MessageCaption());
    ask.setInputMode(QInputDialog::TextInput);
    ask.setLabelText(DisplayFromNarrow(prompt));
    ask.setTextValue(DisplayFromNarrow(proposal));
    if (RunModal(ask) != QDialog::Accepted) return std::nullopt;
    return NarrowFromDisplay(ask.textValue());
}

std::optional<std::string> CUpgradeDlg::AskImageFile(const std::string& folder, const std::string& pattern) {
    // Clicks and keys made while the interface was asked go to the window (whose
    // buttons are disabled), not to the Open dialog.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    unsetCursor();
    // The dialog built ahead at idle, or now if File came first.
    ImageFileDialog& open = OpenDialog();
    open.Prepare(DisplayFromNarrow(folder), DisplayFromNarrow(pattern));
    if (RunModal(open) != QDialog::Accepted) return std::nullopt;
    return NarrowFromDisplay(open.ChosenPath());
}

// ---- The Open dialog, built ahead ------------------------------------------------

ImageFileDialog& CUpgradeDlg::OpenDialog() {
    // A child of the window: it goes with it.
    if (!m_openDialog) m_openDialog = new ImageFileDialog(this);
    return *m_openDialog;
}

void CUpgradeDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Once the window has painted and its loop is idle: not in the way of its
    // first paint, nor of the user's first click.
    if (!m_openDialog && !m_bOpenDialogAhead) {
        m_bOpenDialogAhead = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) OpenDialog();
        });
    }
}

void CUpgradeDlg::RunAbout() {
    CAboutDlg about(this, m_hIcon);
    RunModal(about);
}

// ---- The window -----------------------------------------------------------------------

void CUpgradeDlg::PopUpWindowMenu(std::optional<ScreenPoint> at) {
    // From the keyboard: at the window's corner.
    OpenWindowMenu(at ? QPoint(at->x, at->y) : mapToGlobal(QPoint(0, 0)));
}

void CUpgradeDlg::EndWindow(int result) { QDialog::done(result == app::IDOK ? QDialog::Accepted : QDialog::Rejected); }

std::string CUpgradeDlg::OwnWords(OwnText text) {
    switch (text) {
    case OwnText::InterruptedRun:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Journal",
            "The run of %1 on %2 left the interface erased; its serial number is %3. "
            "Interface Recovery (window menu) restores it."));
    case OwnText::InterruptedRunSerial:
        return NarrowFromDisplay(QStringLiteral("\n\n") +
                                 QCoreApplication::translate("Journal",
                                                             "Serial number %1 from the interrupted run of %2 on %3."));
    case OwnText::PlaceholderQuestion:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Recovery",
            "No serial number was typed. Write the placeholder %1 to the "
            "interface? It then carries no number of its own. Choose No to "
            "type the number on its label."));
    case OwnText::CloseWhileIdentifying:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Wizard",
            "The interface is being asked for its model and serial number; nothing on it has been changed. "
            "Wait until this has finished, then close the window."));
    case OwnText::CloseBeforeErase:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Wizard",
            "The upgrade is running; nothing has been erased yet. The window can be closed once the run "
            "has ended."));
    case OwnText::CloseAfterErase:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Wizard",
            "The interface has been erased and is being programmed: stopping now would leave it without "
            "firmware or without its serial number %1. Wait until the upgrade has ended."));
    case OwnText::CloseAfterSuccess:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Wizard", "The upgrade has succeeded; the window closes by itself in a moment."));
    case OwnText::CloseQuestion:
        return NarrowFromDisplay(QCoreApplication::translate(
            "Wizard",
            "The image %1 has been chosen and the interface has not been upgraded with it. Close the "
            "wizard?"));
    case OwnText::RunLogNotWritten:
        return NarrowFromDisplay(
            QCoreApplication::translate("Wizard", "This run could not be added to the run log: %1"));
    case OwnText::CopyEntry:
        return NarrowFromDisplay(QCoreApplication::translate("Wizard", "Copy the Status List(&L)"));
    }
    return {};
}

// ---- The loader's progress in words ---------------------------------------------------

void CUpgradeDlg::SetBarText(const std::string& text) {
    // The text is the bar's format: Qt replaces only "%p", "%v" and "%m" in it, and
    // the text's percent sign is followed by a space.
    m_progress->setFormat(DisplayFromNarrow(text));
    m_progress->setTextVisible(!text.empty());
}

int CUpgradeDlg::LineCount() { return m_statusList->count(); }

// ---- The status list as text (Copy) --------------------------------------------------

std::vector<std::string> CUpgradeDlg::Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < m_statusList->count(); ++i) lines.push_back(NarrowFromDisplay(m_statusList->item(i)->text()));
    return lines;
}

bool CUpgradeDlg::PutOnClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(DisplayFromNarrow(text));
    return true;
}
// ---- The port drop-down ---------------------------------------------------------------

void CUpgradeDlg::SetPortChoices(const std::vector<std::string>& entries, int selected) {
    const QSignalBlocker quiet(m_comboPort);
    m_comboPort->clear();
    for (const std::string& entry : entries) m_comboPort->addItem(DisplayFromNarrow(entry));
    m_comboPort->setCurrentIndex(selected);
    // The closed box shows what fits of an entry; the opened list shows each whole.
    m_comboPort->view()->setMinimumWidth(m_comboPort->view()->sizeHintForColumn(0) + 24);
}

int CUpgradeDlg::ChosenPortIndex() { return m_comboPort->currentIndex(); }

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
