// How quillon-upgrade words the end of an interface's run for a terminal: what
// happened, whether the interface was erased, and the exact command that restores
// its serial number when it was.
//
// Threading: pure functions of their arguments; safe on any thread.
#pragma once

#include "cli/exit_status.h"
#include "cli/options.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_session.h"

#include <ostream>
#include <string>

namespace cli {

extern const char* const kNoAnswerHint;

// The status line before the loader's verify pass: after it the progress measures the
// pass that reads the whole image again, so it starts over.
extern const char* const kVerifyPassLine;

// `arg` quoted where it needs it, for the system's command line: a POSIX shell, or
// cmd.exe and the C runtime on Windows.
std::string Quoted(const std::string& arg);

// The command that puts a serial number back: recovery programs the image again and
// writes the number (`o.port`, `o.image` and `o.workDir` of the run).
std::string RestoreCommand(const Options& o, const std::string& serial);
std::string ErasedEnding(const Options& o, const std::string& serial);
// The options with the port the session was pinned to in place of the name given.
Options OptionsOnPinnedPort(const Options& o, const upgrade::WizardSession& s);

// The ending of an upgrade run: success to `out`, a failure and the interface's state
// to `err`.
void ReportEnding(const Options& o, const upgrade::WizardSession& s, upgrade::RunOutcome outcome,
                  bool interrupted, std::ostream& out, std::ostream& err);

// The ending of an identification that took no image (nothing is erased in any of
// them), to `err`, and its exit status.  `refusal` is why the image was not taken.
ExitStatus ReportIdentificationFailure(upgrade::SelectOutcome outcome, const std::string& port,
                                       const std::string& refusal, std::ostream& err);

}  // namespace cli
