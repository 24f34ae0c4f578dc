// The user's home folder on POSIX systems, where the per-user files (port map,
// journal state, run-time locks) have their default places.  Windows names those
// folders itself and has no such lookup.
#pragma once

#include <string>

namespace platform {

// $HOME, else the home folder of the account's entry; "" when it cannot be told.
std::string homeDirectory();

}  // namespace platform
