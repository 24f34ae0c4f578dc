// The wizard's dialog templates as data: the control ids, the template order (which
// is also the tab order), each control's kind and template text, and the positions
// of the three layouts in dialog units: template 102 of the Unicode program,
// template 103 (the large layout) and template 102 of the ANSI program.  The About
// box's template 100 is here too.  The window turns these into widgets
// (wizard_dialog.cpp); nothing here knows Qt.
//
// Thread safety: constants and pure functions.
#pragma once

#include <array>
#include <string_view>

namespace dialog {

// Control ids of the wizard.
inline constexpr int IDOK_BUTTON = 1;       // "Exit(&C)", command IDOK
inline constexpr int IDC_FILE = 1001;       // "File(&F)..."
inline constexpr int IDC_SERIAL = 1003;     // serial-number field
inline constexpr int IDC_STATUS = 1006;     // status list
inline constexpr int IDC_UPGRADE = 1008;    // "Upgrade(&U)"
inline constexpr int IDC_KIND = 1009;       // interface-kind field
inline constexpr int IDC_PROGRESS = 1010;   // progress bar
inline constexpr int IDC_PORT_EDIT = 1012;  // read-only port field
inline constexpr int IDC_FILE_NAME = 1015;  // file-name field
inline constexpr int IDC_PORT_LIST = 1016;  // drop-down port list (Windows 98/ME way)
inline constexpr int IDC_GROUP = 1017;      // "Interface Setting"
inline constexpr int IDC_PORT_LABEL = 1018;
inline constexpr int IDC_KIND_LABEL = 1019;
inline constexpr int IDC_FILE_LABEL = 1020;
inline constexpr int IDC_SERIAL_LABEL = 1021;
inline constexpr int IDC_STATUS_LABEL = 1022;
inline constexpr int IDC_PICTURE = -1;      // the product picture has no id of its own

enum class ControlKind {
    PushButton,
    Label,         // static text
    SunkenLabel,   // static text with a sunken edge
    ReadOnlyEdit,  // bordered, read-only, centred
    DropDownList,  // no typing; initially hidden
    GroupBox,
    ListBox,       // bordered, vertical scroll bar, not sorted
    ProgressBar,   // bordered, smooth
    Picture,       // centred bitmap
};

enum class TextAlign { Left, Centre };

struct ControlEntry {
    int id;
    ControlKind kind;
    TextAlign align;
    std::string_view templateText;
};

// Every control, in template order (= tab order).
inline constexpr std::array<ControlEntry, 17> kControls{{
    {IDC_UPGRADE, ControlKind::PushButton, TextAlign::Centre, "Upgrade(&U)"},
    {IDOK_BUTTON, ControlKind::PushButton, TextAlign::Centre, "Exit(&C)"},
    {IDC_PORT_LABEL, ControlKind::Label, TextAlign::Left, "COM Port No."},
    {IDC_FILE_LABEL, ControlKind::Label, TextAlign::Left, "Upgrade File"},
    {IDC_FILE, ControlKind::PushButton, TextAlign::Centre, "File(&F)..."},
    {IDC_SERIAL_LABEL, ControlKind::Label, TextAlign::Left, "Serial Number"},
    {IDC_SERIAL, ControlKind::SunkenLabel, TextAlign::Centre, ""},
    {IDC_PROGRESS, ControlKind::ProgressBar, TextAlign::Left, ""},
    {IDC_STATUS_LABEL, ControlKind::Label, TextAlign::Left, "Status......"},
    {IDC_STATUS, ControlKind::ListBox, TextAlign::Left, ""},
    {IDC_GROUP, ControlKind::GroupBox, TextAlign::Left, "Interface Setting"},
    {IDC_KIND_LABEL, ControlKind::Label, TextAlign::Left, "Interface Kind"},
    {IDC_KIND, ControlKind::SunkenLabel, TextAlign::Left, ""},
    {IDC_PICTURE, ControlKind::Picture, TextAlign::Centre, ""},
    {IDC_PORT_EDIT, ControlKind::ReadOnlyEdit, TextAlign::Centre, ""},
    {IDC_FILE_NAME, ControlKind::ReadOnlyEdit, TextAlign::Centre, ""},
    {IDC_PORT_LIST, ControlKind::DropDownList, TextAlign::Left, ""},
}};

// A rectangle in dialog units.
struct DluRect {
    int x, y, cx, cy;
    bool operator==(const DluRect&) const = default;
};

// Which layout a window has.
enum class TemplateLayout {
    Compact,      // template 102 of the Unicode program
    Large,        // template 103
    CompactAnsi,  // template 102 of the ANSI program
};

struct TemplateTable {
    int number;                   // 102 or 103
    std::string_view caption;     // the template's caption (replaced by the catalog's)
    DluRect size;                 // the client area (x and y unused)
    int fontPointSize;            // of the sans font standing in for "MS Shell Dlg"
    bool centred;                 // centred on the screen
    int pictureResource;          // the product picture's bitmap number
    // Positions in the order of kControls.
    std::array<DluRect, kControls.size()> rects;
};

const TemplateTable& TemplateFor(TemplateLayout layout);

// The position of control `id` in a template; nullptr for an unknown id.
const DluRect* RectOf(const TemplateTable& table, int id);

// The About box, template 100.
struct AboutTemplateTable {
    DluRect size;
    int fontPointSize;
    DluRect icon, versionLine, secondLine, okButton;
};
inline constexpr AboutTemplateTable kAboutTemplate{
    {0, 0, 235, 55}, 8, {11, 17, 20, 20}, {40, 10, 119, 8}, {40, 25, 119, 8}, {178, 7, 50, 16}};

}  // namespace dialog
