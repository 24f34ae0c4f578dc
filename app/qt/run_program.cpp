// The programs' entry on Qt.
#include "app/qt/run_program.h"

#include "app/qt/dialog_factory.h"
#include "app/upgrade_app.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

namespace app {
inline namespace QUILLON_BUILD_NS {

int FullScreenClientHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return screen->availableGeometry().height() - titleBar;
}

int RunProgram(int argc, char** argv) {
    // The toolkit's own initialisation comes before InitInstance.  Qt may look at
    // its own options in argv; the program itself reads no argument.
    QApplication application(argc, argv);
    theApp.m_hooks.makeDialog = MakeUpgradeDialog;
    theApp.m_hooks.screenHeight = FullScreenClientHeight;
    theApp.InitInstance();
    return 0;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
