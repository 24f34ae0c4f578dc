// The client height of a full-screen window, GetSystemMetrics(SM_CYFULLSCREEN):
// start-up compares it with 600 to choose the wizard's layout.
//
// Thread safety: any thread.
#pragma once

namespace dialog {

int FullScreenClientHeight();

}  // namespace dialog
