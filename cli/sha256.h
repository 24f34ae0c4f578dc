// The image digest of the run log: the journal's SHA-256 (journal/sha256.h), under
// the command line's name.
#pragma once

#include "journal/sha256.h"

namespace cli {

using journal::Sha256Hex;

}  // namespace cli
