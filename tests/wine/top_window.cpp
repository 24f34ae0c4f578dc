// Another program's window, read from outside.  See top_window.h.
#include "top_window.h"

#include <algorithm>
#include <cwctype>

namespace top_window {

namespace {

constexpr DWORD kPollMs = 20;
constexpr UINT kAnswerMs = 1000;  // how long a window has to answer WM_GETTEXT
constexpr ULONGLONG kCloseRepeatMs = 250;  // a close request refused is asked again

// The file name part of a process's image path, or "" when it cannot be read.
std::wstring ImageNameOf(DWORD processId) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return {};
    wchar_t path[MAX_PATH * 4] = {};
    DWORD size = static_cast<DWORD>(std::size(path));
    const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    CloseHandle(process);
    if (!ok) return {};
    std::wstring name(path, size);
    const auto slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

bool Matches(const Target& target, DWORD processId) {
    if (target.processId != 0) return processId == target.processId;
    return SameName(ImageNameOf(processId), target.imageName);
}

struct Search {
    const Target* target;
    HWND unowned = nullptr;
    HWND owned = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(window) || !Matches(*search.target, ProcessOf(window))) return TRUE;
    if (GetWindow(window, GW_OWNER) == nullptr) {
        search.unowned = window;
        return FALSE;
    }
    if (search.owned == nullptr) search.owned = window;
    return TRUE;
}

}  // namespace

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

DWORD ProcessOf(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

HWND FindWindowOf(const Target& target) {
    Search search{&target};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.unowned ? search.unowned : search.owned;
}

HWND WaitForWindowOf(const Target& target, DWORD timeoutMs) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND window = FindWindowOf(target)) return window;
        if (GetTickCount64() >= until) return nullptr;
        Sleep(kPollMs);
    }
}

std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kAnswerMs, &got))
        return {};
    text.resize(std::min<size_t>(got, length));
    // A picture's "text" is the number of its resource (0xFFFF, then the number):
    // nothing a user reads.
    if (!text.empty() && text[0] == 0xFFFF) return {};
    return Utf8(text);
}

std::vector<std::pair<int, std::string>> ControlsOf(HWND window) {
    std::vector<std::pair<int, std::string>> controls;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        controls.emplace_back(GetDlgCtrlID(child), TextOf(child));
    }
    return controls;
}

std::optional<DWORD> WaitForExit(DWORD processId, DWORD timeoutMs) {
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return std::nullopt;
    std::optional<DWORD> code;
    DWORD exitCode = 0;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process, &exitCode))
        code = exitCode;
    CloseHandle(process);
    return code;
}

bool CloseAndWait(HWND window, DWORD timeoutMs) {
    // The process is held before the request, so that its end is seen even when it
    // comes at once.
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, ProcessOf(window));
    if (process == nullptr) return false;
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    bool ended = false;
    for (;;) {
        // A message box the window shows is closed first, as a user must (the window
        // itself is disabled meanwhile); then the window.
        PostMessageW(GetLastActivePopup(window), WM_CLOSE, 0, 0);
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(kCloseRepeatMs, until - now));
        ended = WaitForSingleObject(process, wait) == WAIT_OBJECT_0;
        if (ended || GetTickCount64() >= until) break;
    }
    CloseHandle(process);
    return ended;
}

}  // namespace top_window
