// The system's part of the sandbox: a fresh temporary folder and the process's
// environment (sandbox_posix.cpp, sandbox_win32.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A new, empty folder in the system's temporary folder, named `prefix` and a unique
// ending; throws std::runtime_error when none can be made.
std::filesystem::path makeTempFolder(const std::string& prefix);

// Sets or removes a variable of this process's environment, as std::getenv and the
// system's own calls then see it; UTF-8 text.
void setEnvVariable(const std::string& name, const std::string& value);
void unsetEnvVariable(const std::string& name);

}  // namespace test_support
