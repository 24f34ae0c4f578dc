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

// The key of HKEY_CURRENT_USER that stands for it in a sandbox (the registry library
// takes it from $QUILLON_REGISTRY_USER_KEY), named after the sandbox's folder; "" on
// POSIX, where the hive file in the folder keeps the sandbox's registry apart.
std::string sandboxUserKey(const std::filesystem::path& folder);
// Removes that key with everything below it.
void removeSandboxUserKey(const std::string& key);

}  // namespace test_support
