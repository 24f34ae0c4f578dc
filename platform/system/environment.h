// The process's environment, as UTF-8 text on every system.
//
// Thread safety: reads the environment only.
#pragma once

#include <string>

namespace platform {

// The environment variable `name` as UTF-8 text; "" when it is not set.  (Windows
// keeps the environment in UTF-16, where getenv would answer in the ANSI code page.)
std::string environmentVariable(const char* name);

}  // namespace platform
