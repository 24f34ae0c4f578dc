// quillon-upgrade: the wizard's upgrade without its window.
#include "sim/demo_devices.h"
#include "cli/upgrade_command.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv) {
    sim::AttachDemoDevices();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status =
        cli::RunUpgradeCommand(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
    // Output that could not be written (a full disk, a closed pipe) turns a success
    // into a failure, as for any program.
    if (!std::cout.flush() && status == 0) {
        std::cerr << "quillon-upgrade: the output could not be written\n";
        return 2;
    }
    return status;
}
