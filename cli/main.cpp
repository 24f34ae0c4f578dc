// quillon-upgrade: the wizard's upgrade without its window.
#include "sim/demo_devices.h"
#include "cli/upgrade_command.h"
#include "platform/system/console.h"

#include <iostream>

int main(int argc, char** argv) {
    // A closed output (`| head`) must neither end a run nor kill the program as it
    // reports the run's end: writes fail instead, and the end says so.
    platform::prepareConsoleOutput();
    sim::AttachDemoDevices();
    const std::vector<std::string> args = platform::programArguments(argc, argv);
    const int status =
        cli::RunUpgradeCommand(args, std::cout, std::cerr, platform::standardOutputIsTerminal());
    // Output that could not be written (a full disk, a closed pipe) turns a success
    // into a failure, as for any program; the message says what did succeed, since an
    // upgrade's outcome must never be misread.
    if (!std::cout.flush() && status == 0) {
        std::cerr << "quillon-upgrade: the command succeeded, but its output could not be "
                     "written\n";
        return 2;
    }
    return status;
}
