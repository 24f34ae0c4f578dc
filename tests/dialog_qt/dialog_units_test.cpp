// Dialog units to pixels as Windows converts them: MulDiv rounding, the base units
// from the alphabet's width, and a template rectangle.
#include "dialog/qt/dialog_units.h"

#include <gtest/gtest.h>

namespace {

using dialog::BaseUnits;
using dialog::DluRect;

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    struct Case { int a, b, c, expected; };
    const Case cases[] = {
        {7, 6, 4, 11},      // 10.5 -> 11
        {5, 6, 4, 8},       // 7.5 -> 8
        {1, 6, 4, 2},       // 1.5 -> 2
        {3, 13, 8, 5},      // 4.875 -> 5
        {217, 13, 8, 353},  // 352.625 -> 353
        {-7, 6, 4, -11},    // negative values round away from zero too
        {0, 6, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dialog::MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnits, BaseWidthIsTheRoundedAverageOfTheAlphabet) {
    // "MS Shell Dlg" 8 pt measures 312 pixels for the 52 letters: base width 6.
    EXPECT_EQ(dialog::BaseUnitsFrom(312, 13).width, 6);
    EXPECT_EQ(dialog::BaseUnitsFrom(312, 13).height, 13);
    // 337 / 26 = 12 (integer), (12 + 1) / 2 = 6; 338 / 26 = 13, (13 + 1) / 2 = 7.
    EXPECT_EQ(dialog::BaseUnitsFrom(337, 13).width, 6);
    EXPECT_EQ(dialog::BaseUnitsFrom(338, 13).width, 7);
}

TEST(DialogUnits, ARectangleIsConvertedByItsEdges) {
    const BaseUnits units{6, 13};
    // Template 102's Upgrade button: 178, 71, 127, 17.
    EXPECT_EQ(dialog::ToPixels(DluRect{178, 71, 127, 17}, units), QRect(267, 115, 191, 28));
    // The whole compact window, 307 x 217 units.
    EXPECT_EQ(dialog::ToPixels(DluRect{0, 0, 307, 217}, units).size(), QSize(461, 353));
    // The bar at 2, 204, 305 x 12 ends with the 307-unit window: where the left edge
    // rounds up, the width gives way, so the bar's border is not cut.
    const BaseUnits wide{7, 13};
    EXPECT_EQ(dialog::ToPixels(DluRect{2, 204, 305, 12}, wide), QRect(QPoint(4, 332), QPoint(536, 350)));
    EXPECT_EQ(dialog::ToPixels(DluRect{0, 0, 307, 217}, wide).width(), 537);
}

}  // namespace
