// What every run of the command line does with its session, whether it runs alone or
// as one of many: the settings from the command line and the record of how it ended.
#pragma once

#include "cli/port_runs.h"
#include "cli/port_view.h"
#include "cli/run_record.h"
#include "upgrade/wizard_session.h"

#include <string>

namespace cli {

// Work folder, patch, recovery and its serial number, the verify pass, the loader's
// progress and the run's steps into `view`, the line before the verify pass, the
// image bytes the worker reads (what it programs) named with their digest in `view`
// and `record`, and the run journal
// (journal/run_journal.h) that keeps the serial number before anything is erased.
// Recovery without --serial writes the number of the port's interrupted run in the
// journal: the result then says where it came from (journal::SerialSource), else "".
std::string ConfigureSession(upgrade::WizardSession& session, const RunContext& c, const Options& o,
                             PortView& view, RunRecord& record);

// What the ended run tells its record: the serial number seen before (`serialSeen`,
// the view's field) and read back after, whether it erased, and the verification.
void RecordEnding(RunRecord& record, const upgrade::WizardSession& session, const Options& o,
                  const std::string& serialSeen);

}  // namespace cli
