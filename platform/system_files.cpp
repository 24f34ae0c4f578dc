// The program's own name, the current directory and the test for one name in a
// folder.
#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::mutex& nameMutex() {
    static std::mutex m;
    return m;
}

std::string& nameOverride() {
    static std::string name;
    return name;
}

std::string nameFromExecutable() {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    std::string path(buf.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    return file;
}

}  // namespace

std::string programName() {
    {
        std::lock_guard<std::mutex> g(nameMutex());
        if (!nameOverride().empty()) return nameOverride();
    }
    return nameFromExecutable();
}

void setProgramName(std::string name) {
    std::lock_guard<std::mutex> g(nameMutex());
    nameOverride() = std::move(name);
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
