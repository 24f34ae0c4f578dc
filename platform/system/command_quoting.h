// An argument as the system's command line reads it back whole: for a POSIX shell, or
// for cmd.exe and the C runtime on Windows.  The command line prints commands the
// technician runs as they are (the command that restores an erased interface).
//
// Threading: a pure function; safe on any thread.
#pragma once

#include <string>

namespace platform {

// `arg` as it is when it needs no quoting, else quoted.
std::string quotedForCommandLine(const std::string& arg);

}  // namespace platform
