// quillon-upgrade's run, on one port or many (--port A,B,C, --port all): a single
// port is a list of one.  Each port is upgraded in a thread of its own with the same
// procedure, checks and endings, and its image is the one named, or without --image
// the one of its model's folder.  A port that fails or vanishes ends its own run only.
// A signal before any run has started erasing ends the program at once (nothing erased
// anywhere); after that, every run stops at its next safe point (before its erase, or
// at a block boundary) and says its interface's state.
//
// Threading: runs on the calling thread, starts one thread per port and joins them
// all before it returns.
#pragma once

#include "cli/options.h"
#include "cli/run_log.h"
#include "upgrade/wizard_session.h"

#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

// What every run of one command shares: the parsed options, the work folder (ending
// with a separator), the checked loader patch, the texts and the log (or null).
struct RunContext {
    const Options& options;
    std::string workDir;
    std::string patchPath;
    upgrade::CatalogLookup catalog;
    RunLog* log = nullptr;
    // The SHA-256 of the image named with --image, as the checks read it.
    std::optional<std::string> namedImageSha256;
    // The lock of the command's output streams (run_output.h).
    std::mutex* outputLock = nullptr;
};

// Runs every port of `c.options` and returns the command's exit status: 0 when every
// port succeeded, the ports' status when all ended alike, 15 when a signal stopped
// them, else 16 (docs/cli.md); 2 after a success whose line the log did not take.
// `terminal`: standard output is a terminal (a bar, or live lines for several ports).
int RunPorts(const RunContext& c, std::ostream& out, std::ostream& err, bool terminal);

// The exit status of a command from its ports' statuses (the rule above).
int CombinedExitStatus(const std::vector<int>& statuses);

}  // namespace cli
