// What the portable part of the program and folder services (system.h) asks of the
// operating system; each system has its own file beside posix_system_files.cpp.
//
// Thread safety: may be called from any thread.
#pragma once

#include <string>

namespace platform {

// The full path of the running program's file; "" when the system cannot tell.
std::string executablePath();

}  // namespace platform
