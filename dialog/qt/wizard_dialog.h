// CUpgradeDlg, the wizard's one modal window, and CInterfaceUpgradeDlg, the same
// window in the large layout (template 103).  The window builds its controls from
// its template (dialog_templates.h), takes its captions from the text catalog,
// prepares the port field, and wires "File(&F)..." to the image selection and
// "Upgrade(&U)" to the upgrade worker.  It owns the session those two work on
// (upgrade::WizardSession: the serial channel, the chosen image, the busy and
// recovery flags) and is the view through which they reach the window.
//
// The window refuses to end while an upgrade runs: Exit, Enter, Escape, the close
// box and the window menu's Close do nothing until the worker clears the busy flag.
// The close timer (200), which the worker starts after a successful run, ends it
// with IDOK all the same.  The progress timer (100) steps the bar once a second.
//
// "File(&F)..." identifies the interface on a thread of its own, so that the window
// keeps repainting during the exchange (about 2.5 s): meanwhile the window shows a
// busy cursor, File, Upgrade and the port controls are disabled and the window
// refuses to end.  The port controls stay disabled while an upgrade runs, so that
// every read of the port during a run gives the port the run began with.
//
// Interface Recovery, once switched on, asks for the serial number to write and
// shows itself in the caption and as the status list's first line.
//
// Threading: built, shown and destroyed on the user-interface thread.  The worker
// and the identification thread call the WizardView operations; each is carried out on the user-interface
// thread, in order, and returns when done (a call from the user-interface thread
// itself runs at once).  Message boxes opened for the worker are modal to the window
// and block only the worker.  The destructor drops the worker's pending calls and
// then waits for the worker to end.
#pragma once

#include "app/dialog_seam.h"
#include "app/upgrade_app.h"
#include "dialog/qt/dialog_templates.h"
#include "dialog/qt/modal_runner.h"
#include "dialog/qt/translations.h"
#include "dialog/qt/ui_thread_call.h"
#include "journal/run_journal.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_session.h"
#include "upgrade/wizard_view.h"

#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <thread>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace dialog {
inline namespace QUILLON_BUILD_NS {

class CUpgradeDlg : public QDialog, public upgrade::WizardView, public app::IUpgradeDialog {
public:
    // Template 102 of the program being built.
    explicit CUpgradeDlg(app::CUpgradeApp& app, QWidget* parent = nullptr);
    ~CUpgradeDlg() override;
    CUpgradeDlg(const CUpgradeDlg&) = delete;
    CUpgradeDlg& operator=(const CUpgradeDlg&) = delete;

    // ---- app::IUpgradeDialog ----------------------------------------------------
    // Runs the window modally: app::IDOK or app::IDCANCEL.
    int DoModal() override;
    bool SerialPortOpen() const override;
    void CloseSerialPort() override;

    // ---- upgrade::WizardView (any thread) ---------------------------------------
    void ClearStatusList() override;
    void AddStatusLine(const std::string& text) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPos(int position) override;
    void EnableButton(upgrade::Button button, bool enabled) override;
    std::string KindText() override;
    void SetKindText(const std::string& text) override;
    void SetSerialText(const std::string& text) override;
    void SetFileNameText(const std::string& text) override;
    std::string EditPortText() override;
    std::string ComboPortText() override;
    void ShowMessage(const std::string& text) override;
    std::optional<std::string> ChooseImageFile(const std::string& folder,
                                               const std::string& pattern) override;
    void StartTimer(int id, unsigned periodMs) override;
    void StopTimer(int id) override;
    void* OwnerWindow() override;

    // ---- Handlers (user-interface thread) ---------------------------------------
    void OnSysCommand(unsigned nID);
    void OnTimer(int id);
    void OnOK();
    void OnCancel();
    void OnSelectFile();
    void OnUpgrade();

    // ---- For start-up's caller and tests ----------------------------------------
    int TemplateNumber() const { return m_template.number; }
    upgrade::WizardSession& Session() { return m_session; }
    // The control of a template id (IDC_PICTURE for the picture); nullptr if none.
    QWidget* Control(int id) const;
    QMenu* WindowMenu() const { return m_windowMenu; }
    // Opens the window menu at a point of the screen.
    void OpenWindowMenu(const QPoint& globalPos);
    // Runs the window's modal dialogs (message boxes, Open, About) from now on.
    void SetModalRunner(ModalRunner runner) { m_runModal = std::move(runner); }
    bool TimerActive(int id) const;
    // An identification started by File is still running.
    bool Identifying() const { return m_bIdentifying; }

protected:
    CUpgradeDlg(app::CUpgradeApp& app, TemplateLayout layout, QWidget* parent);

    // Escape, the close box and everything else that would reject the dialog ask
    // OnCancel; whatever would accept it asks OnOK.
    void accept() override;
    void reject() override;
    // Enter presses the focused button, or else asks OnOK, as in a Windows dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void KeepClearOfGroupFrame();
    void OnInitDialog();
    void LoadCaptions(uint32_t langId);
    void ApplyCaptions();
    void PlaceOnScreen();
    int RunModal(QDialog& dialog);

    // File's identification thread and its end on the user-interface thread.
    void StartIdentification();
    void OnIdentificationDone(upgrade::SelectOutcome outcome, const std::string& port);
    void ShowPortFailure(const std::string& port);
    // Port controls follow the busy and identifying states.
    void SyncPortControls();
    // A message box of the window: the wizard's caption, OK, `icon`.
    void ShowBox(QMessageBox::Icon icon, const QString& text);
    // The icon of a message the procedure shows, from the kind of the message.
    QMessageBox::Icon IconForMessage(const std::string& text) const;

    // A catalog text of the window with %1, %2 filled in.
    QString WindowText(const catalog::CatalogEntry& entry, const QStringList& args = {}) const;
    // Recovery: the serial question (false when cancelled) and the window's look.
    bool AskRecoverySerial();
    bool AgreeToPlaceholder();
    void ShowRecoveryState();
    // The run journal's interrupted run on the port in the port field, if any, and
    // the status line that tells of it when the window starts.
    std::optional<journal::OpenRun> InterruptedRunOnPort() const;
    void ShowInterruptedRun();

    app::CUpgradeApp& m_app;
    const TemplateTable& m_template;
    // The toolkit's and the window's Qt texts in the program's language, for as
    // long as the window lives.
    Translations m_translations;
    std::array<app::NativeString, std::size(catalog::kCaptions)> m_captions;
    QIcon m_hIcon;

    std::map<int, QWidget*> m_controls;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_statusList = nullptr;
    QPushButton* m_btnUpgrade = nullptr;
    QPushButton* m_btnExit = nullptr;
    QPushButton* m_btnFile = nullptr;
    QLabel* m_staticKind = nullptr;
    QLabel* m_staticSerial = nullptr;
    QComboBox* m_comboPort = nullptr;
    QLineEdit* m_editFileName = nullptr;
    QLineEdit* m_editPort = nullptr;
    QGroupBox* m_group = nullptr;
    QMenu* m_windowMenu = nullptr;

    // The top of the bar's range as it was set: positions above it show as the top.
    int m_progressTop = 100;
    QTimer m_progressTimer;
    QTimer m_closeTimer;
    ModalRunner m_runModal = ExecModal;

    std::thread m_identifyThread;
    bool m_bIdentifying = false;
    bool m_bUpgradeWasEnabled = false;

    UiThreadCall m_ui;
    // Last, so that it is built when the window is and goes first.
    upgrade::WizardSession m_session;
    // Where each run keeps its serial number before the erase.
    std::shared_ptr<const journal::RunJournal> m_journal;
};

class CInterfaceUpgradeDlg : public CUpgradeDlg {
public:
    explicit CInterfaceUpgradeDlg(app::CUpgradeApp& app, QWidget* parent = nullptr);
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
