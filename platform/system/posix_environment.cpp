// The user's home folder on POSIX: $HOME, else the account's entry; the environment
// as it is (UTF-8 on the systems we run on).
#include "platform/system/environment.h"
#include "platform/system/posix_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::string homeDirectory() {
    const char* fromEnvironment = std::getenv("HOME");
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace platform
