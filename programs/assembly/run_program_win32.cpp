// The programs' entry on Windows: the toolkit's initialisation (the common
// controls), the simulated interfaces a port map can name, the application
// object's hooks (the Win32 wizard window behind the dialog seam, the screen
// height), and InitInstance, inside which the whole run happens.  GUI programs
// have no console: nothing is printed on any path.
#include "programs/assembly/run_program.h"

#include "app/upgrade_app.h"
#include "dialog/win32/dialog_factory.h"
#include "dialog/win32/screen_metrics.h"
#include "dialog/win32/win_text.h"
#include "platform/system/system.h"
#include "programs/assembly/running_wizard_win32.h"
#include "sim/demo_devices.h"

#include <windows.h>

#include <commctrl.h>

namespace assembly {
inline namespace QUILLON_BUILD_NS {

int RunProgram(int, char**) {
    // The window's controls: the standard ones and the progress bar, of the
    // version the manifest asks for.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Simulated interfaces a port map can name (sim:forte, ...), for trying the
    // wizard without a device.
    sim::AttachDemoDevices();
    bool shown = false;
    app::theApp.m_hooks.makeDialog = [&shown](app::DialogTemplate t) {
        shown = true;
        return dialog::MakeWizardDialog(app::theApp, t);
    };
    app::theApp.m_hooks.screenHeight = [] { return dialog::FullScreenClientHeight(); };
    // On the other build's system the user learns which program to use.
    app::theApp.m_hooks.showWrongSystem = [](const std::string& caption, const std::string& text) {
        const auto narrow = [](const std::string& utf8) {
            return flavour::kAnsiBuild ? platform::utf8ToAnsi(utf8) : utf8;
        };
        dialog::win::MessageBoxText(nullptr, narrow(text), narrow(caption), MB_OK | MB_ICONWARNING);
    };
    {
        const WizardWindowMark mark;
        app::theApp.InitInstance();
    }
    // Start-up gave up its mutex without showing a window: another wizard runs (or
    // the work folder could not be named).  A user who lost that wizard's window
    // gets it in front of him.  A start on the other build's system keeps the
    // mutex and raises nothing, and ends with kExitWrongSystem.
    if (!shown && !app::theApp.m_hMutex) RaiseRunningWizard();
    return app::theApp.m_exitCode;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace assembly
