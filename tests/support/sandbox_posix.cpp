#include "tests/support/sandbox_system.h"

#include <stdlib.h>

#include <stdexcept>

namespace test_support {

std::filesystem::path makeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder " + pattern);
    return pattern;
}

void setEnvVariable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvVariable(const std::string& name) { ::unsetenv(name.c_str()); }

std::string sandboxUserKey(const std::filesystem::path&) { return {}; }

void removeSandboxUserKey(const std::string&) {}

}  // namespace test_support
