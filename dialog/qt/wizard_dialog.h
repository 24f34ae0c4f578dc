// CUpgradeDlg, the wizard's one modal window on Qt, and CInterfaceUpgradeDlg, the
// same window in the large layout (template 103).  The window builds its controls
// from its template (dialog_templates.h) and carries out what the window's logic
// (WizardPresenter, which it is) asks of its widgets: the captions, the fields, the
// status list, the bar, the timers, its modal dialogs and the window menu, which
// opens on a right-click, Shift+F10, the Menu key and Alt+Space where the window
// manager leaves it free.
//
// Threading: built, shown and destroyed on the user-interface thread.  The worker
// and the identification thread call the WizardView operations; each is carried out
// on the user-interface thread, in order, and returns when done (a call from the
// user-interface thread itself runs at once).  Message boxes opened for the worker
// are modal to the window and block only the worker.  The destructor drops the
// worker's pending calls and then waits for the worker to end.
#pragma once

#include "app/dialog_seam.h"
#include "app/upgrade_app.h"
#include "dialog/qt/dialog_templates.h"
#include "dialog/qt/image_file_dialog.h"
#include "dialog/qt/modal_runner.h"
#include "dialog/qt/translations.h"
#include "dialog/qt/ui_thread_call.h"
#include "dialog/wizard_presenter.h"
#include "dialog/wizard_widgets.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <map>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QPaintEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace dialog {
inline namespace QUILLON_BUILD_NS {

class CUpgradeDlg : public QDialog, private WizardWidgets, public WizardPresenter, public app::IUpgradeDialog {
public:
    // Template 102 of the program being built.
    explicit CUpgradeDlg(app::CUpgradeApp& app, QWidget* parent = nullptr);
    ~CUpgradeDlg() override;
    CUpgradeDlg(const CUpgradeDlg&) = delete;
    CUpgradeDlg& operator=(const CUpgradeDlg&) = delete;

    // ---- app::IUpgradeDialog ----------------------------------------------------
    // Runs the window modally: app::IDOK or app::IDCANCEL.
    int DoModal() override;
    bool SerialPortOpen() const override { return WizardPresenter::SerialPortOpen(); }
    void CloseSerialPort() override { WizardPresenter::CloseSerialPort(); }

    // ---- For start-up's caller and tests ----------------------------------------
    int TemplateNumber() const { return m_template.number; }
    // The control of a template id (IDC_PICTURE for the picture); nullptr if none.
    QWidget* Control(int id) const;
    QMenu* WindowMenu() const { return m_windowMenu; }
    // Opens the window menu at a point of the screen.
    void OpenWindowMenu(const QPoint& globalPos);
    // Runs the window's modal dialogs (message boxes, Open, About) from now on.
    void SetModalRunner(ModalRunner runner) { m_runModal = std::move(runner); }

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
    // ---- WizardWidgets (wizard_dialog_widgets.cpp) -------------------------------
    bool RunOnWindowThread(const std::function<void()>& fn) override;
    void PostIdentified(upgrade::SelectOutcome outcome) override;
    void JoinServingCalls(std::thread& thread) override;
    void* OwnerHandle() override;
    void SetCaption(int index, const std::string& text) override;
    void SetButtonEnabled(upgrade::Button button, bool enabled) override;
    bool ButtonEnabled(upgrade::Button button) override;
    std::string FieldText(Field field) override;
    void SetFieldText(Field field, const std::string& text) override;
    void ShowPortList() override;
    void SetPortControlsEnabled(bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void ClearLines() override;
    void InsertLine(int index, const std::string& text) override;
    void RemoveLine(int index) override;
    void SetBarRange(int top) override;
    void SetBarPos(int position) override;
    bool StartWindowTimer(int id, unsigned periodMs) override;
    void StopWindowTimer(int id) override;
    void ShowBox(MessageKind kind, const std::string& text) override;
    bool AskYesNo(Question question, const std::string& text) override;
    std::optional<std::string> AskSerial(const std::string& prompt, const std::string& proposal) override;
    std::optional<std::string> AskImageFile(const std::string& folder, const std::string& pattern) override;
    void RunAbout() override;
    void PopUpWindowMenu(std::optional<ScreenPoint> at) override;
    void EndWindow(int result) override;
    std::string OwnWords(OwnText text) override;
    void SetBarText(const std::string& text) override;
    int LineCount() override;
    // The status list as text (Copy).
    std::vector<std::string> Lines() override;
    bool PutOnClipboard(const std::string& text) override;
    // The port drop-down.
    void SetPortChoices(const std::vector<std::string>& entries, int selected) override;
    int ChosenPortIndex() override;

    void CreateControls();
    // Ctrl+C on the status list and the window menu's Copy entry.
    void AddStatusListCopy();
    void KeepClearOfGroupFrame();
    void PlaceOnScreen();
    int RunModal(QDialog& dialog);
    QPushButton* ButtonOf(upgrade::Button button) const;

    // ---- The Open dialog, built once, ahead, after the window's first paint ----
    void paintEvent(QPaintEvent* event) override;
    ImageFileDialog& OpenDialog();
    ImageFileDialog* m_openDialog = nullptr;  // a child of the window, once built
    bool m_bOpenDialogAhead = false;          // its building is on the way

    const TemplateTable& m_template;
    // The toolkit's and the window's Qt texts in the program's language, for as
    // long as the window lives.
    Translations m_translations;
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
    QTimer m_portListTimer;  // the port list taken again while idle
    ModalRunner m_runModal = ExecModal;

    UiThreadCall m_ui;
};

class CInterfaceUpgradeDlg : public CUpgradeDlg {
public:
    explicit CInterfaceUpgradeDlg(app::CUpgradeApp& app, QWidget* parent = nullptr);
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
