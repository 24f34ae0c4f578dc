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
// Threading: built, shown and destroyed on the user-interface thread.  The worker
// thread calls the WizardView operations; each is carried out on the user-interface
// thread, in order, and returns when done (a call from the user-interface thread
// itself runs at once).  Message boxes opened for the worker are modal to the window
// and block only the worker.  The destructor drops the worker's pending calls and
// then waits for the worker to end.
#pragma once

#include "app/dialog_seam.h"
#include "app/upgrade_app.h"
#include "dialog/qt/dialog_templates.h"
#include "dialog/qt/modal_runner.h"
#include "dialog/qt/ui_thread_call.h"
#include "upgrade/wizard_session.h"
#include "upgrade/wizard_view.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <array>
#include <map>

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
    void OnInitDialog();
    void LoadCaptions(uint32_t langId);
    void ApplyCaptions();
    void PlaceOnScreen();
    int RunModal(QDialog& dialog);

    app::CUpgradeApp& m_app;
    const TemplateTable& m_template;
    std::array<app::NativeString, 10> m_captions;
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

    UiThreadCall m_ui;
    // Last, so that it is built when the window is and goes first.
    upgrade::WizardSession m_session;
};

class CInterfaceUpgradeDlg : public CUpgradeDlg {
public:
    explicit CInterfaceUpgradeDlg(app::CUpgradeApp& app, QWidget* parent = nullptr);
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
