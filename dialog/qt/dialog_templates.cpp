// The three layouts of the wizard, in dialog units, in the order of kControls:
// 1008, 1, 1018, 1020, 1001, 1021, 1003, 1010, 1022, 1006, 1017, 1019, 1009,
// picture, 1012, 1015, 1016.
#include "dialog/qt/dialog_templates.h"

namespace dialog {

namespace {

//                                         x,   y,  cx,  cy
constexpr TemplateTable kCompact{
    102, "Tarvik Upgrade Wizard", {0, 0, 307, 217}, 8, false, 136,
    {{
        {178, 71, 127, 17},   // 1008 Upgrade
        {178, 88, 127, 17},   // 1    Exit
        {8, 11, 96, 10},      // 1018 "COM Port No."
        {8, 40, 96, 10},      // 1020 "Upgrade File"
        {108, 38, 81, 16},    // 1001 File
        {8, 56, 97, 10},      // 1021 "Serial Number"
        {110, 55, 79, 14},    // 1003 serial number
        {2, 204, 305, 12},    // 1010 progress
        {2, 71, 160, 10},     // 1022 "Status......"
        {2, 83, 175, 120},    // 1006 status list
        {0, 0, 305, 71},      // 1017 group
        {9, 25, 93, 10},      // 1019 "Interface Kind"
        {108, 23, 190, 14},   // 1009 interface kind
        {178, 107, 129, 95},  // picture
        {108, 8, 81, 15},     // 1012 port field
        {192, 38, 105, 16},   // 1015 file name
        {196, 8, 103, 61},    // 1016 port list (dropped-down height)
    }}};

constexpr TemplateTable kLarge{
    103, "Tarvik Interface Upgrade Wizard", {0, 0, 425, 243}, 10, true, 133,
    {{
        {4, 77, 142, 21},
        {150, 77, 95, 21},
        {11, 15, 82, 8},
        {11, 45, 82, 8},
        {97, 43, 69, 13},
        {11, 61, 83, 8},
        {98, 60, 68, 11},
        {4, 229, 416, 10},
        {249, 10, 156, 8},
        {249, 22, 171, 204},
        {4, 3, 242, 71},
        {12, 29, 80, 8},
        {97, 28, 144, 11},
        {4, 100, 241, 126},
        {97, 12, 69, 12},
        {169, 43, 72, 13},
        {172, 12, 69, 61},
    }}};

constexpr TemplateTable kCompactAnsi{
    102, "Quillon Upgrade Wizard", {0, 0, 470, 290}, 8, true, 139,  // centred, as the large window
    {{
        {1, 91, 166, 26},
        {170, 91, 111, 26},
        {8, 14, 96, 10},
        {8, 51, 96, 10},
        {108, 49, 81, 16},
        {8, 70, 97, 10},
        {110, 70, 79, 14},
        {0, 278, 469, 12},
        {288, 8, 182, 10},
        {286, 22, 183, 251},
        {0, 0, 283, 87},
        {10, 32, 93, 10},
        {108, 30, 168, 14},
        {0, 118, 281, 155},
        {108, 11, 81, 15},
        {192, 49, 84, 16},
        {196, 11, 81, 61},
    }}};

}  // namespace

const TemplateTable& TemplateFor(TemplateLayout layout) {
    switch (layout) {
    case TemplateLayout::Large: return kLarge;
    case TemplateLayout::CompactAnsi: return kCompactAnsi;
    case TemplateLayout::Compact: break;
    }
    return kCompact;
}

const DluRect* RectOf(const TemplateTable& table, int id) {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].id == id) return &table.rects[i];
    }
    return nullptr;
}

}  // namespace dialog
