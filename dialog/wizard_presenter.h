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
// same.  The progress timer (100) steps the bar once a second; from a run's start
// it shows the bytes the loader has sent instead (wizard_progress.cpp).
// Enter, Escape, the close box and the menu's Close add a status line saying why
// and where the interface stands; idle with an image chosen they ask first
// (close_request.h).  The close timer (200), which the worker starts after a
// successful run, ends it with IDOK all the same.  The progress timer (100) steps
// the bar once a second.
//
// Every run appends its line to the run log (journal/run_log.h, in the user's state
// folder) at its end and its steps to the run journal; a log that cannot be written
// leaves the run as it ended, with a status line that says so.  Copy (Ctrl+C on the
// status list, the window menu's entry) puts the whole status list on the clipboard.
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
#include "dialog/progress_text.h"
#include "dialog/close_request.h"
#include "dialog/port_choice.h"
#include "dialog/wizard_widgets.h"
#include "journal/run_journal.h"
#include "platform/comm/comm.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_session.h"
#include "upgrade/wizard_view.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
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
    // Ctrl+C on the status list and the window menu's Copy: the whole list, one line
    // of text for each of its lines, on the clipboard.
    void OnCopy();

    // ---- The port choice and choosing the image again ---------------------------
    // The technician chose an entry of the port drop-down.  An image chosen for the
    // interface on another port is given up: the window is as before File.
    void OnPortChosen();
    // Where the window takes the machine's ports from (platform::listSerialPorts
    // unless set); set before OnInitDialog.
    using PortLister = std::function<std::vector<platform::SerialPortInfo>()>;
    void SetPortLister(PortLister lister) { m_listPorts = std::move(lister); }
    // The port chosen in the drop-down, "" for none.
    std::string ChosenPort();

    // ---- For the windows, start-up's caller and tests ---------------------------
    upgrade::WizardSession& Session() { return m_session; }
    const upgrade::WizardSession& Session() const { return m_session; }
    // An identification started by File is still running.  Any thread.
    bool Identifying() const { return m_bIdentifying.load(); }
    // Timer 100 or 200 runs.  Any thread.
    bool TimerActive(int id) const;
    bool SerialPortOpen() const { return m_session.m_serial.portHandle != nullptr; }
    void CloseSerialPort() { m_session.m_serial.ClosePort(); }
    // Where each run of the window appends its line (journal/run_log.h).
    const std::string& RunLogPath() const { return m_strRunLogPath; }
    // A catalog text of the window with %1, %2, ... filled in.
    std::string WindowText(const catalog::CatalogEntry& entry, const std::vector<std::string>& args = {}) const;

protected:
    // File's identification thread, for the window's teardown.
    std::thread& IdentifyThread() { return m_identifyThread; }
    // The program's language (1033 English, 1041 Japanese), for a window's own words.
    uint32_t LanguageId() const { return m_app.m_langId; }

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

    // Every step of a run, recorded by the journal first, then followed by the window:
    // the passes, where the run stands, and how it ended.
    void FollowRunSteps();
    // The loader's passes in the status list and on the bar (wizard_progress.cpp).
    void WatchLoaderPasses();
    void OnRunStep(upgrade::RunStep step);
    void OnPassStarting(int pass);
    void ShowPassLine(const catalog::CatalogEntry& entry);
    // The meter's state on the bar and in its text (every pass done when
    // `finished`); the window's thread.
    void ShowTransfer(bool finished = false);
    // Whether the technician's setting lets the wizard verify (the default).
    bool VerifySetting() const;
    // "Asking the interface..." while File's identification asks it.
    void ShowAskingLine();
    void RemoveAskingLine();
    // The port drop-down: filled at start with the default chosen, and taken again
    // while the window is idle, the port chosen kept.
    void FillPortChoice();
    void RefreshPortChoice();
    std::vector<platform::SerialPortInfo> ListedPorts();
    void ShowPortChoices(std::vector<PortEntry> entries, const std::string& chosen);
    // The window as before File: no image, model or serial number (recovery's number
    // stays), Upgrade disabled, File enabled, the port no longer pinned.
    void ReturnToBeforeFile();
    // After a run's last step (its record written), on the window's thread: a run
    // refused before anything was erased returns the window to before File; one that
    // failed after the erase keeps the image for a retry.
    void OnRunEnded();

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

    // The loader's progress: its count of characters read, for the meter.
    class LoaderProgress : public CProgressOwner {
    public:
        explicit LoaderProgress(WizardPresenter& p) : m_presenter(p) {}
        void SetProgressPos(int charsRead) noexcept override;

    private:
        WizardPresenter& m_presenter;
    };
    LoaderProgress m_loaderProgress{*this};
    TransferMeter m_meter;
    std::string m_strProgressFormat;   // the bar's text, read as a run starts
    std::atomic<int> m_nBarTop{0};     // the bar's range as last set
    int m_nAskingLine = -1;            // the index of "Asking the interface...", or -1
    PortLister m_listPorts;
    std::vector<PortEntry> m_ports;  // the drop-down's entries, in its order
    bool m_bChooseDefaultPort = false;  // the discovery's port is chosen (the NT family's way)
    bool m_bImageHeld = false;       // File has chosen an image, no run refused it since
    std::string m_strImagePort;      // the port that image was identified on
    bool m_bRunStarted = false;      // Upgrade started a run whose end is not handled yet

    upgrade::WizardSession m_session;
    // Where each run keeps its serial number before the erase.
    std::shared_ptr<const journal::RunJournal> m_journal;

    // ---- Closing and the run log (close_request.h, wizard_run_log.h) --------------
    // Where the run stands after `step` (for closing), and the run log's line at its
    // end; `recorded` is the journal's answer for the step.
    void TrackRunPhase(upgrade::RunStep step, bool recorded);
    void BeginRunRecord();
    // The worker's thread, after the run's ending.
    void EndRunRecord();
    void RequestClose(int result);
    CloseState CurrentCloseState() const;
    std::string m_strRunLogPath;
    std::atomic<RunPhase> m_runPhase{RunPhase::None};
    std::chrono::system_clock::time_point m_runStarted;
    std::chrono::steady_clock::time_point m_runClock;
    std::string m_strRunPort;
    std::string m_strRunImageSha256;  // the worker's thread
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
