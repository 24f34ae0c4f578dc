// The wizard's pictures from the compiled-in resources (res/quillon.qrc): the
// application icon (resource 137 in the Unicode program, 128 in the ANSI program)
// and the product pictures of the three layouts (bitmaps 136, 133 and 139).
//
// Thread safety: user-interface thread (QPixmap and QIcon are GUI objects).
#pragma once

#include "app/native_string.h"

#include <QIcon>
#include <QPixmap>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

QIcon ApplicationIcon();
// The product picture of bitmap `resource`; a null pixmap for an unknown number.
QPixmap ProductPicture(int resource);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
