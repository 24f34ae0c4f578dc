// Interface Recovery as the window shows it: the serial number it will write,
// asked when it is switched on (pre-filled with the number of the run journal's
// interrupted run on the port, saying from when), and the caption and first status
// line that say it is on; the status line at start-up that tells of an interrupted
// run.  Also the window's own message boxes and catalog texts.
#include "dialog/qt/wizard_dialog.h"

#include "dialog/qt/message_box.h"
#include "dialog/qt/native_text.h"
#include "upgrade/command_protocol.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {
// Marks the status list's recovery line, so that it is updated, not repeated.
constexpr int kRecoveryLineRole = Qt::UserRole + 1;
}  // namespace

QString CUpgradeDlg::WindowText(const catalog::CatalogEntry& entry, const QStringList& args) const {
    QString text = DisplayFromNative(m_app.GetCatalogText(m_app.m_langId, entry));
    // Filled in one pass, so that a %2 inside the first argument stays as it is.
    if (!args.isEmpty()) {
        for (int i = 0; i < args.size(); ++i) {
            const QString mark = QLatin1Char('%') + QString::number(i + 1);
            const qsizetype at = text.indexOf(mark);
            if (at >= 0) text.replace(at, mark.size(), QChar(0xE000 + i));
        }
        for (int i = 0; i < args.size(); ++i) text.replace(QChar(0xE000 + i), args[i]);
    }
    return text;
}

void CUpgradeDlg::ShowBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, MessageCaption(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("message"));
    FitTitle(box);
    RunModal(box);
}

std::optional<journal::OpenRun> CUpgradeDlg::InterruptedRunOnPort() const {
    const QString port = m_session.m_bWin9x ? m_comboPort->currentText() : m_editPort->text();
    if (port.isEmpty()) return std::nullopt;
    return m_journal->LatestOpenRunOn(NarrowFromDisplay(port), m_session.m_strPortTarget);
}

void CUpgradeDlg::ShowInterruptedRun() {
    const std::optional<journal::OpenRun> run = InterruptedRunOnPort();
    if (!run) return;
    auto* item = new QListWidgetItem(
        QCoreApplication::translate("Journal",
                                    "The run of %1 on %2 left the interface erased; its serial number is %3. "
                                    "Interface Recovery (window menu) restores it.")
            .arg(DisplayFromNarrow(journal::ShownTime(run->began.time)), DisplayFromNarrow(run->began.port),
                 DisplayFromNarrow(run->began.serial)));
    item->setToolTip(item->text());
    m_statusList->addItem(item);
}

bool CUpgradeDlg::AskRecoverySerial() {
    // The number of the port's interrupted run, else the one read from the
    // interface earlier in this session, if any.
    const std::optional<journal::OpenRun> interrupted = InterruptedRunOnPort();
    QString label = WindowText(catalog::Window::RecoverySerialPrompt);
    std::string known = m_session.m_strSerial;
    if (interrupted && upgrade::IsValidSerial(interrupted->began.serial)) {
        known = interrupted->began.serial;
        label += QStringLiteral("\n\n") +
                 QCoreApplication::translate("Journal", "Serial number %1 from the interrupted run of %2 on %3.")
                     .arg(DisplayFromNarrow(known), DisplayFromNarrow(journal::ShownTime(interrupted->began.time)),
                          DisplayFromNarrow(interrupted->began.port));
    }
    // The placeholder is never proposed: accepting the question as it opens must not
    // write it in silence.
    if (known == upgrade::kDefaultSerial) known.clear();
    QString proposal = DisplayFromNarrow(upgrade::IsValidSerial(known) ? known : std::string());
    for (;;) {
        QInputDialog ask(this);
        ask.setObjectName(QStringLiteral("recoverySerial"));
        ask.setWindowTitle(MessageCaption());
        ask.setInputMode(QInputDialog::TextInput);
        ask.setLabelText(label);
        ask.setTextValue(proposal);
        if (RunModal(ask) != QDialog::Accepted) return false;
        const QString typed = ask.textValue().trimmed();
        const std::string serial = NarrowFromDisplay(typed);
        if (upgrade::IsValidSerial(serial)) {
            m_session.m_strSerial = serial;
            m_session.m_bAcceptPlaceholder = 0;
            m_staticSerial->setText(typed);
            return true;
        }
        if (typed.isEmpty()) {
            if (AgreeToPlaceholder()) {
                m_session.m_strSerial = std::string(upgrade::kDefaultSerial);
                m_session.m_bAcceptPlaceholder = 1;
                m_staticSerial->setText(DisplayFromNarrow(m_session.m_strSerial));
                return true;
            }
            continue;
        }
        ShowBox(QMessageBox::Warning, WindowText(catalog::Window::RecoverySerialRefused, {typed}));
        proposal = typed;
    }
}

// Nothing typed: the placeholder is written only when the technician says so.
bool CUpgradeDlg::AgreeToPlaceholder() {
    QMessageBox box(QMessageBox::Question, MessageCaption(),
                    QCoreApplication::translate("Recovery",
                                                "No serial number was typed. Write the placeholder %1 to the "
                                                "interface? It then carries no number of its own. Choose No to "
                                                "type the number on its label.")
                        .arg(DisplayFromNarrow(std::string(upgrade::kDefaultSerial))),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("placeholderQuestion"));
    box.setDefaultButton(QMessageBox::No);
    FitTitle(box);
    return RunModal(box) == QMessageBox::Yes;
}

void CUpgradeDlg::ShowRecoveryState() {
    if (!m_session.m_bRecovery.load()) return;
    setWindowTitle(WindowText(catalog::Window::RecoveryTitle, {DisplayFromNative(m_captions[0])}));
    const QString line = WindowText(catalog::Window::RecoveryStatusLine, {DisplayFromNarrow(m_session.m_strSerial)});
    QListWidgetItem* first = m_statusList->count() > 0 ? m_statusList->item(0) : nullptr;
    if (!first || !first->data(kRecoveryLineRole).toBool()) {
        first = new QListWidgetItem();
        first->setData(kRecoveryLineRole, true);
        m_statusList->insertItem(0, first);
    }
    first->setText(line);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
