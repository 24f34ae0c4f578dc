#include "tests/support/sandbox_system.h"

#include "tests/support/wide_text_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

std::filesystem::path makeTempFolder(const std::string& prefix) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder: GetTempPath failed");
    // Process id, a counter and the tick count: unique among concurrent tests, and a
    // name left over from an earlier run is skipped.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = std::wstring(temp) + WideFromUtf8(prefix) +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64() % 100000);
        if (::CreateDirectoryW(name.c_str(), nullptr)) return std::filesystem::path(name);
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("no temporary folder in " + Utf8FromWide(temp));
}

// Both the C runtime's copy of the environment (std::getenv) and the process's own
// (GetEnvironmentVariable) change.
void setEnvVariable(const std::string& name, const std::string& value) {
    const std::wstring wideName = WideFromUtf8(name);
    const std::wstring wideValue = WideFromUtf8(value);
    ::_wputenv_s(wideName.c_str(), wideValue.c_str());
    ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

void unsetEnvVariable(const std::string& name) {
    const std::wstring wideName = WideFromUtf8(name);
    ::_wputenv_s(wideName.c_str(), L"");  // an empty value removes the variable
    ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
}

std::string sandboxUserKey(const std::filesystem::path& folder) {
    return "Software\\Quillon tests\\" + Utf8FromWide(folder.filename().wstring());
}

void removeSandboxUserKey(const std::string& key) {
    if (key.empty()) return;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str());
}

}  // namespace test_support
