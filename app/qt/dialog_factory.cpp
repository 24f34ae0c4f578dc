// Dialog choice behind the seam: the wizard dialog of the template start-up chose.
#include "app/qt/dialog_factory.h"

#include "app/upgrade_app.h"
#include "dialog/qt/dialog_factory.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

std::unique_ptr<IUpgradeDialog> MakeUpgradeDialog(DialogTemplate dialogTemplate) {
    return dialog::MakeWizardDialog(theApp, dialogTemplate);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
