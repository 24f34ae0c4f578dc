// The client height of a full-screen window, GetSystemMetrics(SM_CYFULLSCREEN), in
// logical pixels (96 to the inch): start-up compares it with 600 to choose the
// wizard's layout, whose size in pixels grows with the system's DPI as its font
// does.  At 144 dpi a screen of 900 pixels holds what one of 600 holds at 96.
//
// Thread safety: any thread.
#pragma once

namespace dialog {

int FullScreenClientHeight();

}  // namespace dialog
