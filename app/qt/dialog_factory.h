// The one place that decides which class stands behind the dialog seam for each
// template: the wizard dialog (dialog/qt).
//
// Threading: user-interface thread only.
#pragma once

#include "app/dialog_seam.h"
#include "app/native_string.h"

#include <memory>

namespace app {
inline namespace QUILLON_BUILD_NS {

std::unique_ptr<IUpgradeDialog> MakeUpgradeDialog(DialogTemplate dialogTemplate);

}  // namespace QUILLON_BUILD_NS
}  // namespace app
