// Test support for the Windows wizard window: a private folder, hive and port map
// per test; an application object whose catalog answers each text with its key (or
// with nothing); the window run modally on a thread of its own, which becomes the
// window's thread, while the test drives it from the test thread with messages,
// as a user's clicks and keys would; and the dialogs the window opens (message
// boxes, About, the Open dialog, the serial-number question), found by their owner
// and answered.
#pragma once

#include "app/upgrade_app.h"
#include "dialog/win32/dialog_factory.h"
#include "dialog/win32/wizard_dialog.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace wizardtest {

using dialog::CUpgradeDlg;

inline constexpr bool kAnsi = flavour::kAnsiBuild;
inline const char* const kProgramName = kAnsi ? "AnsiUpgrade" : "Upgrade";
// Long enough for anything the tests wait for on a busy machine; a test that waits
// this long has failed.
inline constexpr int kDeadlineMs = 60000;

// Waits, sleeping between checks, until `done` holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kDeadlineMs);

// The text of a window or control, as the program's narrow text.
std::string Text(HWND window);

// A dialog (class #32770) owned by `owner` and shown, with `item` among its
// controls when `item` is not 0; null if none is there yet.
HWND FindOwnedDialog(HWND owner, int item = 0);
// Waits for such a dialog; null after the deadline.
HWND WaitForOwnedDialog(HWND owner, int item = 0);
// A message box's text (its static control 0xFFFF) and icon.
std::string MessageText(HWND box);
HICON MessageIcon(HWND box);
// Presses a dialog's button by its command id and waits for the dialog to go and
// for its owner to have carried out what the answer led to.
void Answer(HWND box, int command);

// The window's modal run on a thread of its own.
class ModalRun {
public:
    explicit ModalRun(CUpgradeDlg& dlg);
    // Ends a run the test left open (through the close timer, which no busy state
    // refuses) and waits for its thread.
    ~ModalRun();
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // The window once it is up (null after the deadline).
    HWND Window() const { return window_; }
    // DoModal's result once it has returned within `timeoutMs`.
    std::optional<int> WaitForEnd(int timeoutMs = kDeadlineMs);
    bool Ended() const { return ended_.load(); }

private:
    CUpgradeDlg& dlg_;
    std::atomic<bool> ended_{false};
    std::atomic<int> result_{0};
    std::thread thread_;
    HWND window_ = nullptr;
};

// Each test's own folder and environment, and an application object answering
// from its table.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The catalog answers every text with its key ("DialogTitle", "prjProDlg7"); the
    // window's own texts with their arguments after the key ("RecoveryTitle %1").
    void UseKeyCatalog();
    // The program's ANSI code page becomes the system's, as on a real system.
    void UseSystemCodePage() { sandbox_.env().set("QUILLON_ANSI_CODEPAGE", std::to_string(GetACP())); }
    // Adds a line to the port map ("COM11 = sim:dialog").
    void MapPort(const std::string& line) { sandbox_.mapPort(line); }

    // The window of a template, and its modal run.
    std::unique_ptr<CUpgradeDlg> MakeDialog(app::DialogTemplate t = app::DialogTemplate::Compact);
    void Start(app::DialogTemplate t = app::DialogTemplate::Compact);

    const std::filesystem::path& root() const { return sandbox_.root(); }
    HWND Item(int id) const { return GetDlgItem(run_->Window(), id); }
    // Sends a button's click to the window, as the button itself reports it.
    void Click(int id) const;

    std::unique_ptr<app::CUpgradeApp> app_;
    std::unique_ptr<CUpgradeDlg> dlg_;
    std::unique_ptr<ModalRun> run_;

private:
    test_support::Sandbox sandbox_{"dialog-win32-test"};
};

}  // namespace wizardtest
