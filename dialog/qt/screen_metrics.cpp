// SM_CYFULLSCREEN from the primary screen and the style's caption height.
#include "dialog/qt/screen_metrics.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace dialog {

int FullScreenClientHeightOf(const QRect& availableGeometry, int titleBarHeight) {
    return std::max(0, availableGeometry.height() - titleBarHeight);
}

int FullScreenClientHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    return FullScreenClientHeightOf(screen->availableGeometry(),
                                    QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

}  // namespace dialog
