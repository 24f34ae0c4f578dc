// The screen height that chooses the wizard's layout.
#include "dialog/win32/screen_metrics.h"

#include <windows.h>

namespace dialog {

int FullScreenClientHeight() { return GetSystemMetrics(SM_CYFULLSCREEN); }

}  // namespace dialog
