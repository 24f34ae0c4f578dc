// The program's file, the user's configuration folder, the current directory and
// the test for one name in a folder, from the Windows file system.  Paths are UTF-8
// here and UTF-16 at the API.
#include "platform/system/system.h"
#include "platform/system/system_files.h"

#include "platform/system/win32_text.h"

#include <ctime>
#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace platform {

std::string executablePath() {
    // No fixed buffer: the path may be longer than the 260 characters of old systems.
    std::vector<wchar_t> buf(MAX_PATH);
    while (buf.size() <= (1u << 16)) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return utf8FromWide(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);  // cut short: the whole path did not fit
    }
    return {};
}

std::string userConfigFile(std::string_view name) {
    wchar_t* folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK && folder)
        path = utf8FromWide(folder) + "\\Quillon\\" + std::string(name);
    CoTaskMemFree(folder);
    return path;
}

std::string fileNameOf(std::string_view path) {
    const auto slash = path.find_last_of("/\\");  // Windows takes either
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void localAndUtcTime(std::time_t when, std::tm& local, std::tm& utc) {
    localtime_s(&local, &when);
    gmtime_s(&utc, &when);
}

std::optional<std::string> currentDirectory() {
    std::vector<wchar_t> buf(MAX_PATH);
    while (true) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return std::nullopt;
        if (n < buf.size()) return utf8FromWide(std::wstring_view(buf.data(), n));
        // Too small: n is the size needed, with the terminating NUL.
        if (n > (1u << 16)) return std::nullopt;
        buf.resize(n);
    }
}

bool entryExists(const std::string& folder, const std::string& name) {
    // FindFirstFileW reads * and ? as wildcards: such a name would find other entries.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\*?") != std::string::npos)
        return false;
    std::string path = folder;
    if (path.empty()) path = ".";
    if (path.back() != '/' && path.back() != '\\') path += '\\';
    path += name;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wideFromUtf8(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    // The search also matches an entry's short 8.3 name; only its own name counts.
    const std::wstring wideName = wideFromUtf8(name);
    return CompareStringOrdinal(found.cFileName, -1, wideName.c_str(),
                                static_cast<int>(wideName.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform
