// The compiled-in pictures.  The resources live in a static library, so they are
// registered by hand before first use (nothing else would pull them in).
#include "dialog/qt/resources.h"

#include <QString>

// Q_INIT_RESOURCE names a function outside every namespace.
static void RegisterQuillonResources() { Q_INIT_RESOURCE(quillon); }

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

void EnsureRegistered() {
    static const bool registered = [] {
        RegisterQuillonResources();
        return true;
    }();
    (void)registered;
}

}  // namespace

QIcon ApplicationIcon() {
    EnsureRegistered();
    const QString id = flavour::kAnsiBuild ? QStringLiteral("128") : QStringLiteral("137");
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/quillon/icon_%1_%2.png").arg(id).arg(size));
    return icon;
}

QPixmap ProductPicture(int resource) {
    EnsureRegistered();
    return QPixmap(QStringLiteral(":/quillon/bitmap_%1.png").arg(resource));
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
