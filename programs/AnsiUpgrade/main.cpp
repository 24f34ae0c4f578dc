// AnsiUpgrade: the ANSI build of the Quillon Upgrade Wizard, for Windows 98 and ME
// (here: with the compatibility setting of docs/registry.md).  Texts from the
// language files in Lang/.
#include "programs/assembly/run_program.h"

int main(int argc, char** argv) { return assembly::RunProgram(argc, argv); }
