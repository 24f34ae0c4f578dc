// What the portable part of the program and folder services (system.h) asks of the
// operating system; each system has its own file beside posix_system_files.cpp.
//
// Thread safety: may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The full path of the running program's file; "" when the system cannot tell.
std::string executablePath();

// The path of the program's file `name` in the user's configuration folder: on
// POSIX systems $XDG_CONFIG_HOME/quillon/<name> (an absolute XDG_CONFIG_HOME only),
// else $HOME/.config/quillon/<name> ("." for an unset HOME); on Windows
// <the user's roaming application data folder>\Quillon\<name>, "" when the
// system cannot name that folder.
std::string userConfigFile(std::string_view name);

}  // namespace platform
