// CUpgradeDlg, the wizard's one modal window on the Windows API, and
// CInterfaceUpgradeDlg, the same window from the large template (103).  The window
// comes from a dialog template of the program's own resources (res/win32/wizard.rc),
// takes its captions from the text catalog, prepares the port field, appends Help,
// About and Interface Recovery to its system menu, and wires "File(&F)..." to the
// image selection and "Upgrade(&U)" to the upgrade worker.  It owns the session
// those two work on (upgrade::WizardSession) and is the view through which they
// reach the window.
//
// The window refuses to end while an upgrade or an identification runs: Exit,
// Enter, Escape, the close box and the system menu's Close do nothing.  The close
// timer (200), which the worker starts after a successful run, ends it with IDOK
// all the same.  The progress timer (100) steps the bar once a second.
//
// "File(&F)..." identifies the interface on a thread of its own, so that the window
// keeps repainting meanwhile: the window shows the busy cursor, and File, Upgrade
// and the port controls are disabled.  The port controls and Interface Recovery stay
// disabled while an upgrade runs, so that every read of the port during a run gives
// the port the run began with.  Interface Recovery, once on, asks for the serial
// number to write and shows itself in the caption and as the first status line.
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
#include "journal/run_journal.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_session.h"
#include "upgrade/wizard_view.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

class CUpgradeDlg : public upgrade::WizardView, public app::IUpgradeDialog {
public:
    // Template 102 of the program being built.
    explicit CUpgradeDlg(app::CUpgradeApp& app);
    ~CUpgradeDlg() override;
    CUpgradeDlg(const CUpgradeDlg&) = delete;
    CUpgradeDlg& operator=(const CUpgradeDlg&) = delete;

    // ---- app::IUpgradeDialog ----------------------------------------------------
    // Runs the window modally: app::IDOK, app::IDCANCEL or app::kDoModalFailed.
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

    // ---- For start-up's caller and tests ----------------------------------------
    int TemplateNumber() const { return m_nTemplate; }
    upgrade::WizardSession& Session() { return m_session; }
    // The window while DoModal runs, else null.
    HWND Window() const { return m_call.Window(); }
    // An identification started by File is still running.
    bool Identifying() const { return m_bIdentifying; }
    // Timer 100 or 200 runs.
    bool TimerActive(int id) const;

protected:
    CUpgradeDlg(app::CUpgradeApp& app, int templateNumber);

private:
    // Posted by the identification thread as its last act; wParam the outcome.
    static constexpr UINT kIdentifiedMessage = WM_APP + 2;

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The window's messages; false leaves a message to the default processing.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

    // ---- Handlers (the window's thread) ---------------------------------------
    BOOL OnInitDialog();
    void LoadCaptions(uint32_t langId);
    void ApplyCaptions();
    void AppendSystemMenu();
    // False leaves the command to the default processing.
    bool OnSysCommand(WPARAM nID);
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void SetTimerState(UINT_PTR id, bool active);
    void OnOK();
    void OnCancel();
    void OnSelectFile();
    void OnUpgrade();
    void OnAbout();
    void OnRecovery();

    // File's identification thread and its end on the window's thread.
    void OnIdentificationDone(upgrade::SelectOutcome outcome);
    void ShowPortFailure(const std::string& port);
    // Port controls and Interface Recovery follow the busy and identifying states.
    void SyncPortControls();

    // A message box of the window: the wizard's caption, OK, the icon of `type`.
    void ShowBox(UINT iconType, const std::string& text);
    UINT IconForMessage(const std::string& text) const;
    // A catalog text of the window with %1, %2 filled in.
    std::string WindowText(const catalog::CatalogEntry& entry, const std::vector<std::string>& args = {}) const;
    // Recovery: the serial question (false when cancelled) and the window's look.
    bool AskRecoverySerial();
    void ShowRecoveryState();
    // The run journal's interrupted run on the port in the port field, if any, and
    // the status line that tells of it when the window starts.
    std::optional<journal::OpenRun> InterruptedRunOnPort() const;
    void ShowInterruptedRun();
    // Adds a line to the status list at `index` (-1: the end), widening the list's
    // horizontal extent to it.
    void InsertStatusLine(int index, const std::string& text);

    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }

    app::CUpgradeApp& m_app;
    const int m_nTemplate;
    std::array<app::NativeString, std::size(catalog::kCaptions)> m_captions;
    HICON m_hIcon = nullptr;
    HWND m_hWnd = nullptr;  // the window's thread only; others use m_call.Window()

    std::thread m_identifyThread;
    std::string m_strIdentifyPort;  // the port the identification was started on
    std::atomic<bool> m_bIdentifying{false};
    bool m_bUpgradeWasEnabled = false;
    int m_nListExtent = 0;  // the status list's horizontal extent in pixels
    std::atomic<bool> m_bProgressTimer{false};
    std::atomic<bool> m_bCloseTimer{false};

    win::WindowCall m_call;
    // Last, so that it is built when the window is and goes first.
    upgrade::WizardSession m_session;
    // Where each run keeps its serial number before the erase.
    std::shared_ptr<const journal::RunJournal> m_journal;
};

class CInterfaceUpgradeDlg : public CUpgradeDlg {
public:
    explicit CInterfaceUpgradeDlg(app::CUpgradeApp& app);
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
