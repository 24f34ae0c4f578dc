// The window menu's entries and string table.
#include "dialog/qt/window_menu.h"

#include <QAction>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

QString LoadMenuString(int id) {
    switch (id) {
    case 101:
        return app::kAnsiBuild ? QStringLiteral("&About AnsiUpgrade...")
                               : QStringLiteral("&About Upgrade...");
    case 102: return QStringLiteral("Help(&H)...");
    case 103: return QStringLiteral("Interface Recovery(&R)");
    default: return {};
    }
}

QMenu* BuildWindowMenu(QWidget* parent, std::function<void(unsigned)> onCommand) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("windowMenu"));
    auto add = [&](const QString& text, unsigned id) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(id));
        QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
    };
    add(QStringLiteral("&Close\tAlt+F4"), SC_CLOSE);
    // The wizard's own entries follow the window's, as they are appended to the
    // system menu; without the About string none is added.
    const QString about = LoadMenuString(101);
    if (!about.isEmpty()) {
        menu->addSeparator();
        add(LoadMenuString(102), IDM_HELP);
        add(about, IDM_ABOUTBOX);
        add(LoadMenuString(103), IDM_RECOVERY);
    }
    return menu;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
