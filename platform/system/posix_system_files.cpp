// The program's file, the user's configuration folder, the current directory and
// the test for one name in a folder, from the POSIX file system.
#include "platform/system/system.h"
#include "platform/system/system_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string executablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string userConfigFile(std::string_view name) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/quillon/" + std::string(name);
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/quillon/" + std::string(name);
}

std::string fileNameOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

long currentProcessId() { return static_cast<long>(::getpid()); }

void localAndUtcTime(std::time_t when, std::tm& local, std::tm& utc) {
    localtime_r(&when, &local);
    gmtime_r(&when, &utc);
}

std::optional<std::string> currentDirectory() {
    // No fixed buffer: paths here may be longer than the 260 characters of old
    // systems, and a cut path would name another folder.
    std::vector<char> buf(256);
    while (true) {
        if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

bool entryExists(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
