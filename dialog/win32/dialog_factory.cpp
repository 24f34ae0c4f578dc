// The wizard window for a template.
#include "dialog/win32/dialog_factory.h"

#include "dialog/win32/wizard_dialog.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

std::unique_ptr<app::IUpgradeDialog> MakeWizardDialog(app::CUpgradeApp& app, app::DialogTemplate t) {
    if (t == app::DialogTemplate::Large) return std::make_unique<CInterfaceUpgradeDlg>(app);
    return std::make_unique<CUpgradeDlg>(app);
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
