// The system default language on POSIX systems: the locale the environment names,
// else the one of the system's locale file.
#include "platform/system/system.h"

#include "platform/system/file_read.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace platform {

namespace {

constexpr uint16_t kUsEnglish = 1033;

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// LANG=... from a shell-style locale file; "" when absent.
std::string langFromFile(const char* path) {
    const FileReadResult file = readRegularFile(path, 64 * 1024);
    if (!file.ok()) return {};
    std::istringstream in(file.content);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("LANG=", 0) != 0) continue;
        std::string v = line.substr(5);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

}  // namespace

uint16_t systemDefaultLangId() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string v = envValue(var);
        if (!v.empty()) return langIdFromLocaleName(v);
    }
    for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
        const std::string v = langFromFile(file);
        if (!v.empty()) return langIdFromLocaleName(v);
    }
    return kUsEnglish;
}

}  // namespace platform
