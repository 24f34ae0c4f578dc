// The Open dialog of "File(&F)...".
#include "dialog/qt/image_file_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace dialog {

ImageFileDialog::ImageFileDialog(QWidget* parent, const QString& folder, const QString& pattern)
    : QFileDialog(parent) {
    setObjectName(QStringLiteral("open"));
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Any name in an existing folder may be taken, as the wizard asks only that the
    // path exist.
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(FilterFor(pattern));
    setDefaultSuffix(QString());
    setDirectory(folder);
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
