// The program's own name: set by the program, or taken from its file.
#include "platform/system/system.h"

#include "platform/system/system_files.h"

#include <mutex>

namespace platform {

namespace {

// Gives the program's name from an override kept for the whole process or, while that is empty,
// from the executable's path, worked out again on each call. The mutex guards the override alone,
// so the path is looked up after the lock is released.
std::mutex& nameMutex() {
    static std::mutex m;
    return m;
}

std::string& nameOverride() {
    static std::string name;
    return name;
}

std::string nameFromExecutable() {
    const std::string path = executablePath();
    if (path.empty()) return {};
    std::string file = fileNameOf(path);
    const size_t dot = file.rfind('.');
    // "tool.exe" becomes "tool" and "a.b.exe" becomes "a.b", but a name whose only dot comes first
    // stays whole.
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

}  // namespace platform
