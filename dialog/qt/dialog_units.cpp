// Dialog units to pixels with the dialog font's base units.
#include "dialog/qt/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

#include <cstdint>

namespace dialog {

int MulDiv(int a, int b, int c) {
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -c : c) / 2;
    // Round half away from zero in the direction of the quotient's sign.
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

BaseUnits BaseUnitsFrom(int alphabetWidthPx, int heightPx) {
    return {(alphabetWidthPx / 26 + 1) / 2, heightPx};
}

QRect ToPixels(const DluRect& r, const BaseUnits& u) {
    // The four edges are converted, as Windows maps a dialog rectangle: a control
    // that ends where the window ends then ends there in pixels too, whatever the
    // rounding of its left edge.
    const int left = MulDiv(r.x, u.width, 4);
    const int top = MulDiv(r.y, u.height, 8);
    const int right = MulDiv(r.x + r.cx, u.width, 4);
    const int bottom = MulDiv(r.y + r.cy, u.height, 8);
    return {left, top, right - left, bottom - top};
}

QFont DialogFont(int pointSize) {
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    return font;
}

BaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnitsFrom(alphabet, metrics.height());
}

}  // namespace dialog
