// What the wizard answers a request to close (Exit, Enter, Escape, the close box,
// Alt+F4, the window menu's Close), by what the window is doing: a window that does
// nothing closes at once, or, with an image chosen and not yet written, after a Yes;
// a window that asks the interface (File) or runs an upgrade stays open and says
// why, in the words of where the interface stands (nothing changed; nothing erased
// yet; erased and being programmed; upgraded).  The close timer after a success is
// not a request: it ends the window all the same.
//
// Threading: pure functions.
#pragma once

#include "dialog/wizard_widgets.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// Where a run stands, as far as closing is concerned.  The presenter follows it
// from the run's steps (upgrade::RunStep).
enum class RunPhase {
    None,         // no run
    BeforeErase,  // started; nothing erased
    Erasing,      // the first erase has been sent: the interface may be blank
    Succeeded,    // the serial number is written back; the close timer ends the window
};

struct CloseState {
    bool identifying = false;  // File's identification runs
    RunPhase run = RunPhase::None;
    bool imageChosen = false;
};

enum class CloseAnswer { Close, Ask, Refuse };

struct CloseDecision {
    CloseAnswer answer = CloseAnswer::Close;
    // Ask: the question; Refuse: the status line that says why.
    OwnText words = OwnText::CloseQuestion;
};

CloseDecision DecideClose(const CloseState& state);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
