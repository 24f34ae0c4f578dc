// The programs' entry on Qt.
#include "programs/assembly/run_program.h"

#include "app/upgrade_app.h"
#include "dialog/qt/dialog_factory.h"
#include "dialog/qt/raise_request.h"
#include "dialog/qt/screen_metrics.h"
#include "platform/registry/registry.h"
#include "sim/demo_devices.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace assembly {
inline namespace QUILLON_BUILD_NS {

int RunProgram(int argc, char** argv) {
    // The toolkit's own initialisation comes before InitInstance.  Qt may look at
    // its own options in argv; the program itself reads no argument.
    QApplication application(argc, argv);
    // Simulated interfaces a port map can name (sim:forte, ...), for trying the
    // wizard without a device.
    sim::AttachDemoDevices();
    // Start-up shows the user nothing; what the registry has to say of its hive
    // (kept aside, cannot be read or written) goes to standard error.
    platform::setRegistryNoticeHandler(
        [](const std::string& text) { std::fprintf(stderr, "quillon: %s\n", text.c_str()); });
    bool shown = false;
    // The wizard dialog of the template start-up chose stands behind the seam.
    app::theApp.m_hooks.makeDialog = [&shown](app::DialogTemplate t) {
        shown = true;
        return dialog::MakeWizardDialog(app::theApp, t);
    };
    app::theApp.m_hooks.screenHeight = [] { return dialog::FullScreenClientHeight(); };
    // On the other build's system the user learns which program to use.
    app::theApp.m_hooks.showWrongSystem = [](const std::string& caption, const std::string& text) {
        QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
    };
    app::theApp.InitInstance();
    if (app::theApp.m_exitCode != 0) return app::theApp.m_exitCode;
    // Start-up ended without a window, silently, as it must when another wizard
    // runs; that wizard's window comes to the front for a user who lost it.
    if (!shown) dialog::RequestRaise();
    return app::theApp.m_exitCode;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace assembly
