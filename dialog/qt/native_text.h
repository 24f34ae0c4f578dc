// The three forms the wizard's text takes and the conversions between them:
// - native: the application's strings (UTF-16 in the Unicode program, ANSI code
//   page bytes in the ANSI program), as the catalog gives them;
// - narrow: what the upgrade procedure and its view interface carry (UTF-8 in the
//   Unicode program, ANSI code page bytes in the ANSI program);
// - display: QString, what the widgets show.
// The ANSI program decodes its bytes with the program's ANSI code page (the
// platform layer's, $QUILLON_ANSI_CODEPAGE or the locale's), the same one its
// language files and the serial library use; what a code page cannot hold becomes
// its default character on the way back.
//
// Thread safety: pure functions, any thread.
#pragma once

#include "app/native_string.h"

#include <QString>

#include <string>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

std::string NarrowFromNative(const app::NativeString& text);
QString DisplayFromNarrow(const std::string& text);
std::string NarrowFromDisplay(const QString& text);

inline QString DisplayFromNative(const app::NativeString& text) {
    return DisplayFromNarrow(NarrowFromNative(text));
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
