// The stand-in for GetSystemMetrics(SM_CYFULLSCREEN), the client height of a
// full-screen window: the primary screen's usable height (without panels and
// docks) less the height of a window caption.  Start-up compares it with 600 to
// choose the wizard's layout.
//
// Thread safety: FullScreenClientHeight on the user-interface thread, with a
// QApplication; FullScreenClientHeightOf anywhere.
#pragma once

#include <QRect>

namespace dialog {

// The height a caption of `titleBarHeight` pixels leaves of `availableGeometry`
// (never negative).
int FullScreenClientHeightOf(const QRect& availableGeometry, int titleBarHeight);

// Of the primary screen and the application's style; 0 without a screen.
int FullScreenClientHeight();

}  // namespace dialog
