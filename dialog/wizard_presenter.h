// The wizard window's logic, the same for every toolkit: it owns the session the
// image selection and the upgrade worker work on (upgrade::WizardSession), is the
// view through which they reach the window, and decides what the window does:
// start-up (OnInitDialog), the captions, "File(&F)..." (the identification on a
// thread of its own), "Upgrade(&U)", Interface Recovery, the window menu's
// commands, the two timers, the refusal to end while busy, and the texts the window
// shows, with every %1, %2, ... filled in.  It reaches the window only through
// WizardWidgets, which the Qt window and the Windows window implement.
//
// The window refuses to end while an upgrade or an identification runs: Exit,
// Enter, Escape, the close box and the menu's Close do nothing.  The close timer
// (200), which the worker starts after a successful run, ends it with IDOK all the
// same.  The progress timer (100) steps the bar once a second.
//
// "File(&F)..." identifies the interface on a thread of its own, so that the window
// keeps repainting meanwhile: the window shows the busy cursor, and File, Upgrade,
// the port controls and Interface Recovery are disabled.  The port controls and
// Interface Recovery stay disabled while an upgrade runs, so that every read of the
// port during a run gives the port the run began with, and the serial number a run
// writes back does not change under it.
//
// Interface Recovery, once switched on, asks for the serial number to write (never
// proposing the placeholder) and shows itself in the caption and as the status
// list's first line, until the window ends.
//
// Threading: the handlers run on the window's thread.  The WizardView operations
// may be called from any thread; each runs on the window's thread through
// WizardWidgets::RunOnWindowThread and returns when done.
#pragma once

#include "app/upgrade_app.h"
#include "dialog/wizard_widgets.h"
#include "journal/run_journal.h"
#include "platform/comm/comm.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_session.h"
#include "upgrade/wizard_view.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// `text` with each %1 ... %9 replaced by the argument of its number, in one pass, so
// that a %2 inside the first argument stays as it is.  A number without an
// argument stays as it is.
std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& args);

// The status line that names the image a run writes: its file name and the SHA-256
// of its bytes (the same in every language).
std::string ImageLine(const std::string& imagePath, std::string_view bytes);

class WizardPresenter : public upgrade::WizardView {
public:
    // `widgets` is not called before OnInitDialog.
    WizardPresenter(WizardWidgets& widgets, app::CUpgradeApp& app);
    ~WizardPresenter() override;
    WizardPresenter(const WizardPresenter&) = delete;
    WizardPresenter& operator=(const WizardPresenter&) = delete;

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
    void ShowMessage(const std::string& text, MessageKind kind) override;
    std::optional<std::string> ChooseImageFile(const std::string& folder,
                                               const std::string& pattern) override;
    void StartTimer(int id, unsigned periodMs) override;
    void StopTimer(int id) override;
    void* OwnerWindow() override;

    // ---- Handlers (the window's thread) ---------------------------------------
    // Once the window's controls exist: the captions, the port field, Upgrade
    // disabled until an image is chosen, and the status line of an interrupted run.
    void OnInitDialog();
    void LoadCaptions(uint32_t langId);
    void ApplyCaptions();
    // A command of the window menu; false leaves it to the default processing.
    bool OnSysCommand(unsigned nID);
    // A right-click (its point) or a context-menu key (no point): the window menu.
    void OnContextMenu(std::optional<ScreenPoint> at);
    void OnTimer(int id);
    void OnOK();
    void OnCancel();
    void OnSelectFile();
    void OnUpgrade();
    void OnIdentificationDone(upgrade::SelectOutcome outcome);

    // ---- For the windows, start-up's caller and tests ---------------------------
    upgrade::WizardSession& Session() { return m_session; }
    const upgrade::WizardSession& Session() const { return m_session; }
    // An identification started by File is still running.  Any thread.
    bool Identifying() const { return m_bIdentifying.load(); }
    // Timer 100 or 200 runs.  Any thread.
    bool TimerActive(int id) const;
    bool SerialPortOpen() const { return m_session.m_serial.portHandle != nullptr; }
    void CloseSerialPort() { m_session.m_serial.ClosePort(); }
    // A catalog text of the window with %1, %2, ... filled in.
    std::string WindowText(const catalog::CatalogEntry& entry, const std::vector<std::string>& args = {}) const;

protected:
    // File's identification thread, for the window's teardown.
    std::thread& IdentifyThread() { return m_identifyThread; }

private:
    template <class R, class F>
    R OnWindow(F&& fn, R fallback) {
        R result = std::move(fallback);
        m_widgets.RunOnWindowThread([&] { result = fn(); });
        return result;
    }

    void OnRecovery();
    bool AskRecoverySerial();
    void ShowRecoveryState();
    std::optional<journal::OpenRun> InterruptedRunOnPort();
    void ShowInterruptedRun();
    void ShowPortFailure(const std::string& port);
    std::string PortFailureReason(const std::string& port, const platform::CommFailure& failure) const;
    // Port controls and Interface Recovery follow the busy and identifying states.
    void SyncPortControls();
    bool MayEnd() const;
    std::atomic<bool>* TimerFlag(int id);

    WizardWidgets& m_widgets;
    app::CUpgradeApp& m_app;
    std::array<app::NativeString, std::size(catalog::kCaptions)> m_captions{};

    std::thread m_identifyThread;
    std::string m_strIdentifyPort;  // the port the identification was started on
    std::atomic<bool> m_bIdentifying{false};
    bool m_bUpgradeWasEnabled = false;
    bool m_bRecoveryLineShown = false;  // the status list's first line tells of recovery
    std::atomic<bool> m_bProgressTimer{false};
    std::atomic<bool> m_bCloseTimer{false};

    upgrade::WizardSession m_session;
    // Where each run keeps its serial number before the erase.
    std::shared_ptr<const journal::RunJournal> m_journal;
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
