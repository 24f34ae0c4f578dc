// CAboutDlg, the About box of template 100 (235 x 55 dialog units, the sans font at
// 8 pt, not resizable): the application icon, the program's version line, a second
// line, and a default OK button that closes it.  Opened from the window menu.
//
// Thread safety: user-interface thread only.
#pragma once

#include "app/native_string.h"

#include <QDialog>
#include <QIcon>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// "About Upgrade" / "About AnsiUpgrade".
QString AboutCaption();
// "Upgrade Version 2.02" / "AnsiUpgrade Version 1.0".
QString AboutVersionLine();
QString AboutSecondLine();

class CAboutDlg : public QDialog {
public:
    CAboutDlg(QWidget* parent, const QIcon& icon);
};

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
