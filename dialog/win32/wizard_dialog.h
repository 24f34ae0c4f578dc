// CUpgradeDlg, the wizard's one modal window on the Windows API, and
// CInterfaceUpgradeDlg, the same window from the large template (103).  The window
// comes from a dialog template of the program's own resources (res/win32/wizard.rc),
// appends Help, About and Interface Recovery to its system menu, and carries out
// what the window's logic (WizardPresenter, which it is) asks of its controls, its
// modal dialogs, its timers and its system menu.  The system menu opens on the
// caption and with Alt+Space as everywhere, and also on a right-click on the window
// or its controls, with Shift+F10 and with the Menu key (WM_CONTEXTMENU, and the
// keys seen in the dialog's message loop).
//
// Threading: constructed and destroyed on one thread; DoModal makes the thread it
// runs on the window's thread.  The worker and the identification thread call the
// WizardView operations from their threads: each is sent to the window
// (SendMessage), runs on the window's thread and returns when done; a call from the
// window's thread runs at once, and calls before or after the modal run are
// dropped.  Message boxes for the worker are owned by the window.  The destructor
// waits for the threads to end, answering their calls meanwhile.
#pragma once

#include "app/dialog_seam.h"
#include "app/upgrade_app.h"
#include "dialog/win32/window_call.h"
#include "dialog/wizard_presenter.h"
#include "dialog/wizard_widgets.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

class CUpgradeDlg : private WizardWidgets, public WizardPresenter, public app::IUpgradeDialog {
public:
    // Template 102 of the program being built.
    explicit CUpgradeDlg(app::CUpgradeApp& app);
    ~CUpgradeDlg() override;
    CUpgradeDlg(const CUpgradeDlg&) = delete;
    CUpgradeDlg& operator=(const CUpgradeDlg&) = delete;

    // ---- app::IUpgradeDialog ----------------------------------------------------
    // Runs the window modally: app::IDOK, app::IDCANCEL or app::kDoModalFailed.
    int DoModal() override;
    bool SerialPortOpen() const override { return WizardPresenter::SerialPortOpen(); }
    void CloseSerialPort() override { WizardPresenter::CloseSerialPort(); }

    // ---- For start-up's caller and tests ----------------------------------------
    int TemplateNumber() const { return m_nTemplate; }
    // The window while DoModal runs, else null.
    HWND Window() const { return m_call.Window(); }

protected:
    CUpgradeDlg(app::CUpgradeApp& app, int templateNumber);

private:
    // Posted by the identification thread as its last act; wParam the outcome.
    static constexpr UINT kIdentifiedMessage = WM_APP + 2;

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The dialog's message loop: Shift+F10 and the Menu key open the system menu
    // wherever the focus is.
    static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);
    // The window's messages; false leaves a message to the default processing.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

    // ---- Handlers (the window's thread) ---------------------------------------
    BOOL OnInitDialog();
    // Binds the control members to the template's controls.
    void DoDataExchange();
    void AppendSystemMenu();
    void OnPaint();
    HICON OnQueryDragIcon() const { return m_hIcon; }
    // WM_CONTEXTMENU: lParam the screen point, or -1 from the keyboard.
    void OnContextMenu(LPARAM lParam);
    // A key of the dialog's message loop that opens the system menu; true when it did.
    bool OnMenuKey(const MSG& message);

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
    // The port drop-down.
    void SetPortChoices(const std::vector<std::string>& entries, int selected) override;
    int ChosenPortIndex() override;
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
    // Ctrl+C on the status list (its WM_CHAR 3, seen in the dialog's message loop);
    // true when it copied.
    bool OnCopyKey(const MSG& message);

    // The window's language: that of the catalog's texts.
    uint32_t LangId() const { return m_wordsApp.m_langId; }

    HWND ButtonOf(upgrade::Button button) const;
    HWND FieldOf(Field field) const;

    const int m_nTemplate;
    const app::CUpgradeApp& m_wordsApp;  // for the window's language
    HICON m_hIcon = nullptr;
    HWND m_hWnd = nullptr;  // the window's thread only; others use m_call.Window()
    HHOOK m_hMessageFilter = nullptr;

    // The controls, bound by DoDataExchange.
    HWND m_progress = nullptr;
    HWND m_statusList = nullptr;
    HWND m_btnUpgrade = nullptr;
    HWND m_btnExit = nullptr;
    HWND m_staticKind = nullptr;
    HWND m_staticSerial = nullptr;
    HWND m_comboPort = nullptr;
    HWND m_editFileName = nullptr;
    HWND m_editPort = nullptr;
    HWND m_btnFile = nullptr;

    bool m_bBusyCursor = false;
    int m_nListExtent = 0;  // the status list's horizontal extent in pixels

    // ---- The status list draws its lines, wrapped (wizard_dialog_widgets.cpp) ----
    // The height of a line wrapped at the list's width.
    int WrappedLineHeight(const std::string& text) const;
    bool OnMeasureLine(MEASUREITEMSTRUCT& item) const;
    bool OnDrawLine(const DRAWITEMSTRUCT& item) const;
    const std::string* m_measuredLine = nullptr;  // the line InsertLine hands over

    // ---- The picture at the system's DPI (wizard_dialog.cpp) -------------------
    // The templates scale with their font; the product picture is scaled with them.
    void ScalePictureToDpi();
    HBITMAP m_hScaledPicture = nullptr;  // the scaled picture, deleted with the window object

    win::WindowCall m_call;
};

class CInterfaceUpgradeDlg : public CUpgradeDlg {
public:
    explicit CInterfaceUpgradeDlg(app::CUpgradeApp& app);
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
