// Dialog units to pixels, the way Windows lays out a dialog template: the dialog
// font's base units are its average character width (the width of the 52 letters
// A-Z a-z, halved and rounded: (width / 26 + 1) / 2) and its height (ascent plus
// descent); a horizontal unit is a quarter of the width, a vertical unit an eighth
// of the height, each value converted on its own and rounded (MulDiv).
//
// "MS Shell Dlg" does not exist here: the dialogs use the application's default
// sans font at the template's point size and measure that.
//
// Thread safety: pure functions; DialogFont and MeasureBaseUnits need a
// QGuiApplication and the user-interface thread.
#pragma once

#include "dialog/qt/dialog_templates.h"

#include <QFont>
#include <QRect>

namespace dialog {

struct BaseUnits {
    int width = 0;   // average character width in pixels
    int height = 0;  // character height in pixels
};

// a * b / c rounded half away from zero, as MulDiv computes it; c must not be 0.
int MulDiv(int a, int b, int c);

// Base units from the measured width of "A...Za...z" and the font's height.
BaseUnits BaseUnitsFrom(int alphabetWidthPx, int heightPx);

// One rectangle converted by its four edges (x, y, x + cx, y + cy), as Windows maps
// a dialog rectangle, so that controls that end together in units end together in
// pixels, at the window's edge too.
QRect ToPixels(const DluRect& rect, const BaseUnits& units);

// The application's default font family at `pointSize`.
QFont DialogFont(int pointSize);
BaseUnits MeasureBaseUnits(const QFont& font);

}  // namespace dialog
