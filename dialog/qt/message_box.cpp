// The wizard's message boxes.
#include "dialog/qt/message_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace dialog {

namespace {
// Room beside the caption for the window manager's icon and buttons, and for a
// title font somewhat wider than the application's.
constexpr int kTitleBarButtonsPx = 140;
constexpr double kTitleFontAllowance = 1.25;
}  // namespace

QString MessageCaption() { return QCoreApplication::translate("MessageBox", "Quillon Upgrade Wizard"); }

void FitTitle(QMessageBox& box) {
    const QFontMetrics metrics(QApplication::font());
    const int width = static_cast<int>(metrics.horizontalAdvance(box.windowTitle()) * kTitleFontAllowance) +
                      kTitleBarButtonsPx;
    // QMessageBox sets its own size from its layout, so the width goes in there.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace dialog
