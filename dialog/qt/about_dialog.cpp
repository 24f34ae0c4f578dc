// The About box, laid out from template 100.
#include "dialog/qt/about_dialog.h"

#include "dialog/qt/dialog_templates.h"
#include "dialog/qt/dialog_units.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {
// An icon control shows the icon at the system's icon size, whatever its template
// size.
constexpr int kIconPx = 32;
// Room kept after a line's text: a label draws up to its edge.
constexpr int kLineSlackPx = 2;
}  // namespace

// The string table's texts, translated with Qt's translation tools (context
// "AboutBox").
QString AboutCaption() {
    return flavour::kAnsiBuild ? QCoreApplication::translate("AboutBox", "About AnsiUpgrade")
                           : QCoreApplication::translate("AboutBox", "About Upgrade");
}

QString AboutVersionLine() {
    return flavour::kAnsiBuild ? QCoreApplication::translate("AboutBox", "AnsiUpgrade Version 1.0")
                           : QCoreApplication::translate("AboutBox", "Upgrade Version 2.02");
}

QString AboutSecondLine() { return QCoreApplication::translate("AboutBox", "Quillon interface firmware upgrades"); }

CAboutDlg::CAboutDlg(QWidget* parent, const QIcon& icon) : QDialog(parent) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(AboutCaption());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont(kAboutTemplate.fontPointSize));
    const BaseUnits units = MeasureBaseUnits(font());
    setFixedSize(ToPixels(kAboutTemplate.size, units).size());

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    iconLabel->setPixmap(icon.pixmap(kIconPx, kIconPx));
    iconLabel->setGeometry(QRect(ToPixels(kAboutTemplate.icon, units).topLeft(), QSize(kIconPx, kIconPx)));

    auto* version = new QLabel(AboutVersionLine(), this);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setGeometry(ToPixels(kAboutTemplate.versionLine, units));
    auto* second = new QLabel(AboutSecondLine(), this);
    second->setObjectName(QStringLiteral("secondLine"));
    second->setGeometry(ToPixels(kAboutTemplate.secondLine, units));
    // A line wider than its place (Japanese is) widens the lines, and the box with
    // them, and moves OK along, so that no line is cut.
    int grow = 0;
    for (QLabel* line : {version, second}) {
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->setTextFormat(Qt::PlainText);
        grow = std::max(grow, line->fontMetrics().horizontalAdvance(line->text()) + kLineSlackPx - line->width());
    }
    QRect okPlace = ToPixels(kAboutTemplate.okButton, units);
    if (grow > 0) {
        for (QLabel* line : {version, second}) line->resize(line->width() + grow, line->height());
        okPlace.translate(grow, 0);
        setFixedSize(width() + grow, height());
    }

    auto* ok = new QPushButton(QCoreApplication::translate("AboutBox", "OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(okPlace);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
