// The window as the upgrade procedure's view: every operation is carried out on the
// user-interface thread (m_ui) and returns when it is done.  Texts cross as the
// program's narrow text (native_text.h).
#include "dialog/qt/wizard_dialog.h"

#include "dialog/qt/image_file_dialog.h"
#include "dialog/qt/native_text.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

void CUpgradeDlg::ClearStatusList() {
    m_ui.Run([this] {
        m_statusList->clear();
        // Recovery stays in sight as the first line of every run.
        ShowRecoveryState();
    });
}

void CUpgradeDlg::AddStatusLine(const std::string& text) {
    m_ui.Run([this, &text] {
        // Added at the end without scrolling there; a line too long for the list
        // can be scrolled to, and shows whole as its tool tip.
        auto* item = new QListWidgetItem(DisplayFromNarrow(text));
        item->setToolTip(item->text());
        m_statusList->addItem(item);
    });
}

void CUpgradeDlg::SetProgressRange(int maximum) {
    m_ui.Run([this, maximum] {
        m_progressTop = std::max(0, maximum);
        // A range of 0 to 0 shows an empty bar, not Qt's busy indicator.
        m_progress->setRange(0, std::max(1, m_progressTop));
        m_progress->setValue(std::clamp(m_progress->value(), 0, m_progressTop));
    });
}

void CUpgradeDlg::SetProgressPos(int position) {
    // A position outside the range shows as its nearest end.
    m_ui.Run([this, position] { m_progress->setValue(std::clamp(position, 0, m_progressTop)); });
}

void CUpgradeDlg::EnableButton(upgrade::Button button, bool enabled) {
    m_ui.Run([this, button, enabled] {
        switch (button) {
        case upgrade::Button::File: m_btnFile->setEnabled(enabled); break;
        case upgrade::Button::Upgrade: m_btnUpgrade->setEnabled(enabled); break;
        case upgrade::Button::Exit: m_btnExit->setEnabled(enabled); break;
        }
        // A failed run enables Exit last, after it has cleared the busy flag.
        if (button == upgrade::Button::Exit && enabled) SyncPortControls();
    });
}

std::string CUpgradeDlg::KindText() {
    return m_ui.Get<std::string>([this] { return NarrowFromDisplay(m_staticKind->text()); }, {});
}

void CUpgradeDlg::SetKindText(const std::string& text) {
    m_ui.Run([this, &text] { m_staticKind->setText(DisplayFromNarrow(text)); });
}

void CUpgradeDlg::SetSerialText(const std::string& text) {
    m_ui.Run([this, &text] { m_staticSerial->setText(DisplayFromNarrow(text)); });
}

void CUpgradeDlg::SetFileNameText(const std::string& text) {
    m_ui.Run([this, &text] { m_editFileName->setText(DisplayFromNarrow(text)); });
}

std::string CUpgradeDlg::EditPortText() {
    return m_ui.Get<std::string>([this] { return NarrowFromDisplay(m_editPort->text()); }, {});
}

std::string CUpgradeDlg::ComboPortText() {
    return m_ui.Get<std::string>([this] { return NarrowFromDisplay(m_comboPort->currentText()); }, {});
}

void CUpgradeDlg::ShowMessage(const std::string& text) {
    m_ui.Run([this, &text] { ShowBox(IconForMessage(text), DisplayFromNarrow(text)); });
}

std::optional<std::string> CUpgradeDlg::ChooseImageFile(const std::string& folder,
                                                        const std::string& pattern) {
    return m_ui.Get<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
            // Clicks and keys made while the interface was asked go to the window
            // (whose buttons are disabled), not to the Open dialog.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            unsetCursor();
            ImageFileDialog open(this, DisplayFromNarrow(folder), DisplayFromNarrow(pattern));
            if (RunModal(open) != QDialog::Accepted) return std::nullopt;
            return NarrowFromDisplay(open.ChosenPath());
        },
        std::nullopt);
}

void CUpgradeDlg::StartTimer(int id, unsigned periodMs) {
    // Starting a running timer starts its period anew, as SetTimer does.
    m_ui.Run([this, id, periodMs] {
        if (id == upgrade::kProgressTimerId) m_progressTimer.start(static_cast<int>(periodMs));
        else if (id == upgrade::kCloseTimerId) m_closeTimer.start(static_cast<int>(periodMs));
    });
}

void CUpgradeDlg::StopTimer(int id) {
    m_ui.Run([this, id] {
        if (id == upgrade::kProgressTimerId) m_progressTimer.stop();
        else if (id == upgrade::kCloseTimerId) m_closeTimer.stop();
    });
}

QMessageBox::Icon CUpgradeDlg::IconForMessage(const std::string& text) const {
    // The procedure hands over the text only; its catalog entry tells the kind.
    namespace Message = catalog::Message;
    const auto is = [&](const catalog::CatalogEntry& message) { return text == m_session.Text(message); };
    if (is(Message::Completed) || is(Message::NoImageChosen)) return QMessageBox::Information;
    if (is(Message::NoAnswer)) return QMessageBox::Warning;  // check and retry
    return QMessageBox::Critical;                             // the run's failures
}

void* CUpgradeDlg::OwnerWindow() { return static_cast<QWidget*>(this); }

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
