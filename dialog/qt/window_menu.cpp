// The window menu's entries and string table.
#include "dialog/qt/window_menu.h"

#include <QAction>
#include <QCoreApplication>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

QString LoadMenuString(int id) {
    switch (id) {
    case 101:
        return flavour::kAnsiBuild ? QCoreApplication::translate("WindowMenu", "&About AnsiUpgrade...")
                               : QCoreApplication::translate("WindowMenu", "&About Upgrade...");
    case 102: return QCoreApplication::translate("WindowMenu", "Help(&H)...");
    case 103: return QCoreApplication::translate("WindowMenu", "Interface Recovery(&R)");
    default: return {};
    }
}

QString WindowMenuHint() {
    return QCoreApplication::translate("WindowMenu",
                                       "Right-click the window or press Shift+F10 (or Alt+Space) for the window "
                                       "menu: About, Interface Recovery.");
}

QAction* WindowMenuAction(QMenu* menu, unsigned id) {
    return menu ? menu->findChild<QAction*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

QMenu* BuildWindowMenu(QWidget* parent, std::function<void(unsigned)> onCommand) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("windowMenu"));
    auto add = [&](const QString& text, unsigned id) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(id));
        QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
    };
    add(QCoreApplication::translate("WindowMenu", "&Close\tAlt+F4"), SC_CLOSE);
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
