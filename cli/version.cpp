#include "cli/version.h"

namespace cli {

// QUILLON_VERSION is the project's version, handed over by the build (cli/CMakeLists.txt).
const char* ProgramVersion() { return QUILLON_VERSION; }

}  // namespace cli
