// The Open dialog of "File(&F)...": it starts in the model's image folder and offers
// one filter, "MyType Files", that lists only the images matching the model's
// pattern.  No default extension, no initial name.  The folder of the name taken
// must exist; the file itself need not (the upgrade then fails on it and says so).
//
// The filter shows the pattern it filters by ("MyType Files (QVF*.mbl)"): Qt reads
// a filter's patterns from its label, and a label saying "*.mbl" over a list that
// holds only QVF*.mbl would mislead.  With the pattern "*.mbl" (recovery, unknown
// model) the label is exactly "MyType Files (*.mbl)".
//
// Qt's own dialog is used on every desktop, so these rules hold everywhere; it has
// no read-only box to hide.
//
// Building the dialog (its file list, its icons) takes the window's thread for
// tens of milliseconds, so the window builds one ahead, at idle, and prepares it
// anew for each run.
//
// Thread safety: user-interface thread only.
#pragma once

#include <QFileDialog>

namespace dialog {

class ImageFileDialog : public QFileDialog {
public:
    ImageFileDialog(QWidget* parent, const QString& folder, const QString& pattern);
    // Built ahead, before the folder and the pattern are known (Prepare sets them).
    explicit ImageFileDialog(QWidget* parent);

    // Ready to be run again: starts in `folder`, filters by `pattern`, no name
    // taken from an earlier run.
    void Prepare(const QString& folder, const QString& pattern);

    // "MyType Files (<pattern>)".
    static QString FilterFor(const QString& pattern);

    // The name taken, or "" when none was.
    QString ChosenPath() const;

    // Refuses a name whose folder does not exist: the dialog stays open and says so.
    void accept() override;
};

}  // namespace dialog
