#include "cli/interrupted_runs.h"

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/run_ending.h"
#include "journal/run_journal.h"

namespace cli {

namespace {

// Where the run got to, in words.
std::string HowFar(const journal::Record& last) {
    if (last.state != "ended") return "never ended (last step: " + last.state + ")";
    return "ended " + last.status + " with the interface erased";
}

}  // namespace

int ListInterruptedRuns(std::ostream& out, std::ostream& err) {
    const journal::RunJournal runs(journal::RunJournal::DefaultPath());
    std::string problem;
    const std::vector<journal::OpenRun> open = runs.OpenRuns(&problem);
    if (!problem.empty()) {
        err << "quillon-upgrade: the run journal cannot be read: " << problem << "\n";
        return kExitUsage;
    }
    if (open.empty()) {
        out << "No interrupted runs in the run journal " << runs.path() << "\n";
        return kExitSuccess;
    }
    out << "Interrupted runs in the run journal " << runs.path() << ":\n";
    for (const journal::OpenRun& run : open) {
        const journal::Record& r = run.began;
        out << journal::ShownTime(r.time) << "  " << r.port;
        if (!r.target.empty() && r.target != r.port) out << " (" << r.target << ")";
        out << "  " << (r.model.empty() ? std::string("model not asked (recovery)") : r.model) << "  serial number "
            << r.serial << "\n  image " << r.image << "\n  " << HowFar(run.last) << "\n";
        Options o;
        o.port = r.port;
        o.image = r.image;
        out << "  restore with: " << RestoreCommand(o, r.serial) << "\n";
    }
    return kExitSuccess;
}

}  // namespace cli
