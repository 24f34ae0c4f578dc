// Text conversions of the two programs.
#include "dialog/qt/native_text.h"

#include "platform/system/system.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

std::string NarrowFromNative(const app::NativeString& text) {
    if constexpr (flavour::kAnsiBuild) return app::AnsiFromNative(text);
    else return app::Utf8FromNative(text);
}

QString DisplayFromNarrow(const std::string& text) {
    if constexpr (flavour::kAnsiBuild) return QString::fromStdString(platform::ansiToUtf8(text));
    else return QString::fromStdString(text);
}

std::string NarrowFromDisplay(const QString& text) {
    if constexpr (flavour::kAnsiBuild) return platform::utf8ToAnsi(text.toStdString());
    else return text.toStdString();
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
