// The stand-in window: shows what start-up settled, and ends with IDOK (Exit) or
// IDCANCEL (Escape, the close box).
#include "app/qt/placeholder_dialog.h"

#include "app/upgrade_app.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {
// Builds a small modal window from the catalog and the settled work folder, then turns its outcome
// into the seam's result. The constructor reads theApp, so language, texts and folder must be set
// first.
inline namespace QUILLON_BUILD_NS {

// Going through UTF-8 lets one body serve both string types.
QString ToQString(const NativeString& text) { return QString::fromStdString(Utf8FromNative(text)); }

PlaceholderDialog::PlaceholderDialog(DialogTemplate dialogTemplate) : QDialog(nullptr) {
    setWindowTitle(ToQString(theApp.GetCatalogText(theApp.m_langId, kDialogTitle)));
    auto* layout = new QVBoxLayout(this);
    auto* folder = new QLabel(QStringLiteral("Work folder: %1\nTemplate %2")
                                  .arg(ToQString(theApp.m_strWorkDir))
                                  .arg(static_cast<int>(dialogTemplate)),
                              this);
    folder->setObjectName(QStringLiteral("workFolder"));
    layout->addWidget(folder);
    // The dialog, as parent, deletes its widgets.
    auto* exit = new QPushButton(ToQString(theApp.GetCatalogText(theApp.m_langId, kButtonCaption3)), this);
    exit->setObjectName(QStringLiteral("exitButton"));
    layout->addWidget(exit);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
}

// Never yields kDoModalFailed, so InitInstance goes on to ask SerialPortOpen.
int PlaceholderDialog::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

}  // namespace QUILLON_BUILD_NS
}  // namespace app
