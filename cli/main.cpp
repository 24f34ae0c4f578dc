// quillon-upgrade: the wizard's upgrade without its window.
#include "sim/demo_devices.h"
#include "cli/upgrade_command.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv) {
    sim::AttachDemoDevices();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return cli::RunUpgradeCommand(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
