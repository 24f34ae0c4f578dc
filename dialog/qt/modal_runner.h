// How the wizard runs its modal dialogs (its message boxes, the recovery question,
// the Open dialog and the About box): exec() unless a runner was put in its place.
// Tests put one in that looks at the dialog and answers it without showing it, so
// no test waits on a real modal loop.
//
// Thread safety: a runner is called on the user-interface thread only.
#pragma once

#include <QDialog>

#include <functional>

namespace dialog {

// Runs `dialog` modally and returns what exec() would: the QDialog result, or the
// QMessageBox::StandardButton pressed.
using ModalRunner = std::function<int(QDialog& dialog)>;

inline int ExecModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace dialog
