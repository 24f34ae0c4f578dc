// What start-up needs of the wizard, behind the dialog seam (app/dialog_seam.h):
// the window for a template and the screen height that chooses the template.
// A program fills its StartupHooks with these:
//   theApp.m_hooks.makeDialog = [](app::DialogTemplate t) { return dialog::MakeWizardDialog(theApp, t); };
//   theApp.m_hooks.screenHeight = dialog::FullScreenClientHeight;
// The program links Quillon::dialog_win32 (Unicode) or Quillon::dialog_win32_ansi,
// which bring the window's resources (templates, strings, icon, pictures) along.
//
// Thread safety: the thread that will run the window.
#pragma once

#include "app/dialog_seam.h"
#include "app/upgrade_app.h"
#include "dialog/win32/screen_metrics.h"

#include <memory>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// CUpgradeDlg for template 102, CInterfaceUpgradeDlg for template 103 (the Unicode
// program has it; in the ANSI program its DoModal fails), both without a parent.
std::unique_ptr<app::IUpgradeDialog> MakeWizardDialog(app::CUpgradeApp& app, app::DialogTemplate t);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
