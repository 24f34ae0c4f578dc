// What start-up needs of the wizard, behind the dialog seam (app/dialog_seam.h):
// the window for a template and the screen height that chooses the template.
// A program fills its StartupHooks with these:
//   theApp.m_hooks.makeDialog = [](app::DialogTemplate t) { return dialog::MakeWizardDialog(theApp, t); };
//   theApp.m_hooks.screenHeight = dialog::FullScreenClientHeight;
//
// Thread safety: user-interface thread only.
#pragma once

#include "app/dialog_seam.h"
#include "app/upgrade_app.h"
#include "dialog/qt/screen_metrics.h"

#include <memory>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// CUpgradeDlg for template 102, CInterfaceUpgradeDlg for template 103, both
// without a parent window.
std::unique_ptr<app::IUpgradeDialog> MakeWizardDialog(app::CUpgradeApp& app,
                                                      app::DialogTemplate dialogTemplate);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
