// The screen height that chooses the wizard's layout.
#include "dialog/win32/screen_metrics.h"

#include <windows.h>

namespace dialog {

namespace {
constexpr int kLogicalDpi = 96;
}  // namespace

int FullScreenClientHeight() {
    const int physical = GetSystemMetrics(SM_CYFULLSCREEN);
    // The program is system-DPI aware (its manifest): the metrics are the screen's
    // pixels, the system DPI scales the layouts.
    int dpi = kLogicalDpi;
    if (HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? MulDiv(physical, kLogicalDpi, dpi) : physical;
}

}  // namespace dialog
