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
inline namespace QUILLON_BUILD_NS {

// How a run ended, for callers that report it (the command-line upgrader); the
// wizard itself shows only status lines and messages.
enum class RunOutcome {
    NotRun,
    Succeeded,
    ImageRefused,      // the image cannot be read or cannot make the interface run; nothing erased
    ImageNotForModel,  // the image's file name is not of the identified model; nothing erased
    PatchRefused,      // PATCH.TXT cannot be read or is not a valid image; nothing erased
    NoCommandLink,     // the port could not be opened for commands; nothing erased
    WrongModel,        // the interface answered another model; nothing erased
    NoModelAnswer,     // no answer to the model query; nothing erased
    NoSerialAnswer,    // no answer to the serial query; nothing erased
    LoaderPortFailed,  // the loader port could not be opened; nothing erased
    LoaderSilent,      // the loader acknowledged no mass erase; nothing erased, firmware restarted
    MassEraseFailed,   // erased
    PasswordFailed,
    PatchFailed,       // the loader could not be prepared for, or programmed with, the patch
    ProgramFailed,
    VerifyFailed,      // erased and programmed, but the flash differs from the image
    Interrupted,       // a stop was asked in the erase window; ended at a block boundary, erased
    SerialNotStored,   // programmed, but the serial number did not read back after writing
    SerialUnreadable,  // the interface's serial number could not be read and none was given; nothing erased
    TargetChanged,     // the port no longer reaches the identified interface (before the erase: nothing
                       // erased; before the serial write-back: erased, nothing written)
    NotRecorded,       // the run's record could not be made safe before the erase; nothing erased
};

// The button handler: empties the list, locks the dialog and starts the worker.
// When the thread cannot be started it says so and unlocks the dialog again.
void OnUpgrade(WizardSession& session);

// The worker's procedure, run on the calling thread.
RunOutcome UpgradeThreadProc(WizardSession& session);

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
