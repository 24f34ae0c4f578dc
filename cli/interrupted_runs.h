// quillon-upgrade --interrupted: the runs of the run journal that began an erase and
// never ended, or ended with the interface erased, with the command that gives each
// interface its serial number back.
#pragma once

#include <ostream>

namespace cli {

// Lists them to `out` (or says there are none); 0, or the usage status when the
// journal cannot be read.
int ListInterruptedRuns(std::ostream& out, std::ostream& err);

}  // namespace cli
