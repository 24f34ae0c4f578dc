// One upgrade run, from the press of "Upgrade(&U)" to the closing of the wizard or a
// failure: the identification check and serial number over the command channel,
// then the loader (mass erase, password, version, patch, program), the release of
// the interface and the serial write-back, every step reported as a status line.
//
// Threading: OnUpgrade runs on the user-interface thread and starts the worker
// thread, which runs UpgradeThreadProc and reaches the window only through the
// session's view.  Only one worker runs at a time ("Upgrade(&U)" stays disabled).
#pragma once

#include "upgrade/wizard_session.h"

namespace upgrade {

// How a run ended, for callers that report it (the command-line upgrader); the
// wizard itself shows only status lines and messages.
enum class RunOutcome {
    NotRun,
    Succeeded,
    ImageRefused,      // the image does not open or is not a valid TI-TXT image; nothing erased
    NoCommandLink,     // the port could not be opened for commands; nothing erased
    WrongModel,        // the interface answered another model; nothing erased
    NoModelAnswer,     // no answer to the model query; nothing erased
    NoSerialAnswer,    // no answer to the serial query; nothing erased
    LoaderPortFailed,  // the loader port could not be opened; nothing erased
    MassEraseFailed,
    PasswordFailed,
    PatchFailed,       // the loader could not be prepared for, or programmed with, the patch
    ProgramFailed,
};

// The button handler: empties the list, locks the dialog and starts the worker.
// When the thread cannot be started it says so and unlocks the dialog again.
void OnUpgrade(WizardSession& session);

// The worker's procedure, run on the calling thread.
RunOutcome UpgradeThreadProc(WizardSession& session);

}  // namespace upgrade
