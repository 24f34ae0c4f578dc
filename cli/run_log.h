// The run log of --log FILE: the writer the wizard's log shares (journal/run_log.h),
// under the command line's name.
#pragma once

#include "journal/run_log.h"

namespace cli {

using journal::RunLog;

}  // namespace cli
