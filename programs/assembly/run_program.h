// The programs' entry and the one place where they are put together: the toolkit's
// start-up (QApplication), the simulated interfaces a port map can name, the
// application object's hooks (the wizard dialog behind the dialog seam, the screen
// height), and InitInstance, inside which the whole run happens.
//
// Threading: called once, on the main thread.
#pragma once

#include "app/native_string.h"

namespace assembly {
inline namespace QUILLON_BUILD_NS {

// Runs the program; the exit code is 0, as the toolkit's exit processing gives
// after an InitInstance that returns false, or app::kExitWrongSystem when start-up
// ended on the other build's system.
int RunProgram(int argc, char** argv);

}  // namespace QUILLON_BUILD_NS
}  // namespace assembly
