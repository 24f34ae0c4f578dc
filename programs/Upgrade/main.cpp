// Upgrade: the Unicode build of the Quillon Upgrade Wizard.  Texts from the
// registry, the registry patch Upgrade.reg imported at start.
#include "programs/assembly/run_program.h"

int main(int argc, char** argv) { return assembly::RunProgram(argc, argv); }
