// quillon-upgrade: one upgrade without the wizard's window, through the wizard's own
// image selection and worker, with the same status lines, waits and endings.
//
// Threading: runs on the calling thread; the worker runs on a thread of its own and
// is joined before the function returns.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Runs the command line `args` (without the program name); status lines and the
// progress go to `out`, messages and errors to `err`.  `terminal` draws the progress
// as a bar redrawn in place.  Returns the exit status (exit_status.h).
int RunUpgradeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      bool terminal);

}  // namespace cli
