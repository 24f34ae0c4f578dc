// Upgrade: the Unicode build of the Quillon Upgrade Wizard.  Texts from the
// registry, the registry patch Upgrade.reg imported at start.
#include "app/qt/run_program.h"

int main(int argc, char** argv) { return app::RunProgram(argc, argv); }
