// What the wizard window's logic (WizardPresenter) asks of a toolkit's window: its
// controls, its modal dialogs, its timers, its window menu and the way calls from
// other threads reach the window's thread.  The Qt window and the Windows window
// each implement it over their own widgets; everything they decide alike is the
// presenter's.
//
// Texts are the program's narrow text (UTF-8 in the Unicode program, the ANSI code
// page in the ANSI program).
//
// Threading: every operation is called on the window's thread, except those that
// say otherwise.
#pragma once

#include "flavour/build_flavour.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_view.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

using upgrade::MessageKind;

// The window's Yes/No questions: Interface Recovery (error icon), the
// placeholder serial number and closing with an image chosen (question icon, No
// the default).
enum class Question { Recovery, Placeholder, Close };

// The fields the window reads and writes.
enum class Field { Kind, Serial, FileName, PortEdit, PortList };

// Texts the toolkit words and translates itself; each has %1, %2, ... where the
// window fills in the arguments named.
enum class OwnText {
    InterruptedRun,        // the status line at start: %1 the time, %2 the port, %3 the serial number
    InterruptedRunSerial,  // added to the serial question, line break first: %1 serial, %2 time, %3 port
    PlaceholderQuestion,   // %1 the placeholder serial number
    // Closing refused or asked (dialog/close_request.h), and the run log.
    CloseWhileIdentifying,   // File asks the interface: nothing changed yet
    CloseBeforeErase,        // a run that has erased nothing yet
    CloseAfterErase,         // a run past its erase: %1 the serial number
    CloseAfterSuccess,       // a run that succeeded, the window about to close
    CloseQuestion,           // idle with an image chosen: %1 the image's file name
    RunLogNotWritten,        // the status line: %1 why
    CopyEntry,               // the window menu's Copy entry
};

// The commands of the window menu (the system menu on Windows).
enum WindowCommand : unsigned {
    kCommandAbout = 16,
    kCommandHelp = 17,
    kCommandRecovery = 18,
    kCommandCopy = 19,  // the status list as text on the clipboard
    kCommandClose = 0xF060,  // the system menu's own Close
};

// A point of the screen, in pixels.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

class WizardWidgets {
public:
    virtual ~WizardWidgets() = default;

    // ---- Threads --------------------------------------------------------------
    // Runs `fn` on the window's thread and returns when it has run (at once on that
    // thread); false when the call was dropped because the window is going or gone.
    // Any thread.
    virtual bool RunOnWindowThread(const std::function<void()>& fn) = 0;
    // Hands the identification's outcome to the window's thread, where it reaches
    // WizardPresenter::OnIdentificationDone; lost with the window.  Any thread.
    virtual void PostIdentified(upgrade::SelectOutcome outcome) = 0;
    // Joins `thread`, carrying out the calls it makes to the window meanwhile.
    virtual void JoinServingCalls(std::thread& thread) = 0;
    // The handle handed to the serial channel as its owner.  Any thread.
    virtual void* OwnerHandle() = 0;

    // ---- Controls -------------------------------------------------------------
    // Caption `index` of catalog::kCaptions: 0 the window's caption, then the
    // controls in the catalog's order.
    virtual void SetCaption(int index, const std::string& text) = 0;
    virtual void SetButtonEnabled(upgrade::Button button, bool enabled) = 0;
    virtual bool ButtonEnabled(upgrade::Button button) = 0;
    virtual std::string FieldText(Field field) = 0;
    virtual void SetFieldText(Field field, const std::string& text) = 0;
    // The Windows 98/ME way: the port list in place of the port field.
    virtual void ShowPortList() = 0;
    // The port field, the port list and the menu's Interface Recovery.
    virtual void SetPortControlsEnabled(bool enabled) = 0;
    virtual void SetBusyCursor(bool busy) = 0;

    // The status list: lines are inserted at `index` (-1: the end) without scrolling
    // there.
    virtual void ClearLines() = 0;
    virtual void InsertLine(int index, const std::string& text) = 0;
    virtual void RemoveLine(int index) = 0;

    virtual void SetBarRange(int top) = 0;
    virtual void SetBarPos(int position) = 0;

    // Timers 100 and 200; starting a running timer starts its period anew.  Whether
    // it runs.
    virtual bool StartWindowTimer(int id, unsigned periodMs) = 0;
    virtual void StopWindowTimer(int id) = 0;

    // ---- Modal dialogs, owned by the window ------------------------------------
    // A message box with the wizard's caption and OK.
    virtual void ShowBox(MessageKind kind, const std::string& text) = 0;
    // Yes (true) or No.
    virtual bool AskYesNo(Question question, const std::string& text) = 0;
    // The serial-number question: `prompt` above a field holding `proposal`; what
    // was typed, or nothing when cancelled.
    virtual std::optional<std::string> AskSerial(const std::string& prompt, const std::string& proposal) = 0;
    // The Open dialog for an image.
    virtual std::optional<std::string> AskImageFile(const std::string& folder, const std::string& pattern) = 0;
    virtual void RunAbout() = 0;

    // ---- The window -------------------------------------------------------------
    // Opens the window menu at `at`, or where the keyboard's focus is when no point
    // is given; the entry chosen comes back as WizardPresenter::OnSysCommand.
    virtual void PopUpWindowMenu(std::optional<ScreenPoint> at) = 0;
    // Ends the modal run with app::IDOK or app::IDCANCEL.
    virtual void EndWindow(int result) = 0;
    virtual std::string OwnWords(OwnText text) = 0;

    // ---- The loader's progress in words, and the status list's length ------------
    // The progress bar's text, shown on or beside the bar ("" shows none).
    virtual void SetBarText(const std::string& text) = 0;
    // The number of lines in the status list.
    virtual int LineCount() = 0;
    // ---- The status list as text (Copy) -------------------------------------------
    // The status list's lines, first to last.
    virtual std::vector<std::string> Lines() = 0;
    // Puts `text` (lines ended by "\n") on the system's clipboard as plain text; false
    // when the clipboard could not be had.
    virtual bool PutOnClipboard(const std::string& text) = 0;
    // ---- The port drop-down: the machine's ports to choose from ---------------------
    // Fills the port drop-down (1016, shown by ShowPortList) with `entries`, shown as
    // they are, and selects entry `selected` (-1: none).  A choice the technician
    // makes reaches WizardPresenter::OnPortChosen.
    virtual void SetPortChoices(const std::vector<std::string>& entries, int selected) = 0;
    // The entry selected, -1 for none.
    virtual int ChosenPortIndex() = 0;
};

// The timer that takes the port list again while the window is idle, and its period.
inline constexpr int kPortListTimerId = 300;
inline constexpr unsigned kPortListPeriodMs = 2000;

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
