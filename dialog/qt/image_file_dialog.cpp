// The Open dialog of "File(&F)...".
#include "dialog/qt/image_file_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace dialog {

ImageFileDialog::ImageFileDialog(QWidget* parent, const QString& folder, const QString& pattern)
    : ImageFileDialog(parent) {
    Prepare(folder, pattern);
}

ImageFileDialog::ImageFileDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("open"));
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Any name in an existing folder may be taken, as the wizard asks only that the
    // path exist.
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QString());
}

void ImageFileDialog::Prepare(const QString& folder, const QString& pattern) {
    setNameFilter(FilterFor(pattern));
    setDirectory(folder);
    // The name field starts empty, whatever an earlier run took (selectFile ignores
    // an empty name: the field of Qt's own dialog is cleared instead).
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
}

QString ImageFileDialog::FilterFor(const QString& pattern) {
    return QStringLiteral("MyType Files (%1)").arg(pattern);
}

QString ImageFileDialog::ChosenPath() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void ImageFileDialog::accept() {
    const QString path = ChosenPath();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (!info.isDir() && !info.absoluteDir().exists()) {
            // Not modal-blocking: the Open dialog itself stays in its loop.
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                        QCoreApplication::translate("OpenDialog", "%1\nThe folder does not exist. Check the path and try again.")
                                            .arg(QDir::toNativeSeparators(info.absolutePath())),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("pathMustExist"));
            box->open();
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace dialog
