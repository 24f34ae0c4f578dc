// The JSON line of the run log and the --json events: the journal's writer
// (journal/json_line.h), under the command line's names.
#pragma once

#include "journal/json_line.h"

namespace cli {

using journal::JsonLine;
using journal::JsonQuoted;

}  // namespace cli
