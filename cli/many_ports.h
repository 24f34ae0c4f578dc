// quillon-upgrade on many interfaces at once (--port A,B,C, --port all, --json, or no
// --image): each port is upgraded in a thread of its own with the single run's
// procedure, checks and endings, and its image is the one named, or the one of its
// model's folder.  A port that fails or vanishes ends its own run only.  A signal
// before any run has started erasing ends the program at once (nothing erased
// anywhere); after that, every run stops at its next safe point (before its erase,
// or at a block boundary) and says its interface's state.
//
// Threading: runs on the calling thread, starts one thread per port and joins them
// all before it returns.
#pragma once

#include "cli/options.h"
#include "cli/run_log.h"
#include "upgrade/wizard_session.h"

#include <ostream>
#include <string>

namespace cli {

// What every run of one command shares: the parsed options, the work folder (ending
// with '/'), the checked loader patch, the texts and the log (or null).
struct RunContext {
    const Options& options;
    std::string workDir;
    std::string patchPath;
    upgrade::CatalogLookup catalog;
    RunLog* log = nullptr;
};

// Runs every port of `c.options` and returns the command's exit status: 0 when every
// port succeeded, the ports' status when all ended alike, 15 when a signal stopped
// them, else 16 (docs/cli.md).  `terminal` draws live lines.
int RunManyPorts(const RunContext& c, std::ostream& out, std::ostream& err, bool terminal);

// The exit status of a command from its ports' statuses (the rule above).
int CombinedExitStatus(const std::vector<int>& statuses);

}  // namespace cli
