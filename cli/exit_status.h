// The exit statuses of quillon-upgrade: one for each way a run can end, so that a
// production line can tell them apart (documented in docs/cli.md).
#pragma once

#include "upgrade/upgrade_worker.h"

namespace cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 2,            // bad arguments
    kExitPortUnavailable = 3,  // the port does not exist, is in use, or access is denied
    kExitNoModelAnswer = 4,    // the interface did not answer the model query
    kExitNoSerialAnswer = 5,   // the interface did not answer the serial query
    kExitWrongModel = 6,       // another or an unknown model, or an image not for this model
    kExitImageRefused = 7,     // the image or PATCH.TXT is missing, unreadable or unusable
    kExitLoaderPort = 8,       // the loader could not be reached (port, no answer); nothing erased
    kExitMassErase = 9,        // the mass erase failed
    kExitPassword = 10,        // the loader refused the password
    kExitPatch = 11,           // the loader patch could not be loaded
    kExitProgram = 12,         // programming the image failed
    kExitSerialNotStored = 13, // programmed, but the serial number did not read back
    kExitVerify = 14,          // the flash differs from the image
    kExitInterrupted = 15,     // stopped by a signal
    kExitSomeFailed = 16,      // several ports ended differently, not all succeeded
    kExitNotRecorded = 17,     // the run journal could not be written before the erase; nothing erased
};

ExitStatus ExitStatusFor(upgrade::RunOutcome outcome);

// The status in one word for the run log and the summary ("succeeded", "verify-failed").
const char* ResultWord(ExitStatus status);

}  // namespace cli
