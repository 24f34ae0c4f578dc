// A wizard session's runs in the run journal (journal/run_journal.h): the step
// function that records each step of a run from the session's fields, and the
// serial number an interrupted run left, for Interface Recovery.  Built once for
// each program's session (the Unicode and the ANSI build).
//
// Threading: the installed functions run on the worker's thread; the journal takes
// its own turns.
#pragma once

#include "journal/run_journal.h"
#include "upgrade/upgrade_worker.h"
#include "upgrade/wizard_session.h"

#include <memory>
#include <string>

namespace journal {
inline namespace QUILLON_BUILD_NS {

// Installs on `session` the record of its runs in `journal`: m_runStep (a run whose
// first record cannot be made durable is stopped before the erase, with the reason
// in m_strFailure) and m_imageRead (for the image's SHA-256; a function already
// there is still told).  Install it after the rest of the session's hooks.
void KeepRunJournal(upgrade::WizardSession& session, std::shared_ptr<const RunJournal> journal);

// How a run ended, as its last record says: succeeded, interrupted, verify-failed, ...
const char* OutcomeWord(upgrade::RunOutcome outcome);

}  // namespace QUILLON_BUILD_NS
}  // namespace journal
