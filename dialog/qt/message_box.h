// The wizard's message boxes: their caption, the same in both programs, and a width
// that shows it whole.
//
// Thread safety: user-interface thread only.
#pragma once

#include <QMessageBox>
#include <QString>

namespace dialog {

// "Quillon Upgrade Wizard", in the program's language where it is translated.
QString MessageCaption();

// Widens a box, short texts and all, so that the title bar has room for the whole
// caption beside its buttons (a narrow box has its caption cut short).
void FitTitle(QMessageBox& box);

}  // namespace dialog
