// Dialog choice behind the seam: for now every template gets the stand-in window.
#include "app/qt/dialog_factory.h"

#include "app/qt/placeholder_dialog.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

std::unique_ptr<IUpgradeDialog> MakeUpgradeDialog(DialogTemplate dialogTemplate) {
    return std::make_unique<PlaceholderDialog>(dialogTemplate);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
