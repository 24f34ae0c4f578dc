// The console on Windows: a terminal is a console window (GetConsoleMode answers);
// UTF-8 output by the console's output code page, which is put back at exit since it
// belongs to the window, not to us; escapes only where virtual terminal processing
// can be switched on.
#include "platform/system/console.h"

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <mutex>

namespace platform {

namespace {

UINT gSavedOutputCodePage = 0;

void restoreOutputCodePage() {
    if (gSavedOutputCodePage != 0) ::SetConsoleOutputCP(gSavedOutputCodePage);
}

HANDLE standardOutput() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

// `length` -1: up to the terminating zero, which is left out.
std::string utf8FromWide(const wchar_t* text, int length) {
    if (length < 0) length = static_cast<int>(std::wcslen(text));
    if (length == 0) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

void prepareConsoleOutput() {
    static std::once_flag once;
    std::call_once(once, [] {
        const UINT current = ::GetConsoleOutputCP();  // 0 without a console
        if (current == 0 || current == CP_UTF8) return;
        if (::SetConsoleOutputCP(CP_UTF8)) {
            gSavedOutputCodePage = current;
            std::atexit(restoreOutputCodePage);
        }
    });
}

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(utf8FromWide(wide[i], -1));
    ::LocalFree(wide);
    return args;
}

bool standardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(standardOutput(), &mode) != 0;
}

std::optional<ConsoleSize> standardOutputSize() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(standardOutput(), &info)) return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) return std::nullopt;
    return ConsoleSize{columns, rows};
}

bool standardOutputUnderstandsEscapes() {
    // Asked once: the answer is the console's, and switching it on lasts.
    static const bool understood = [] {
        DWORD mode = 0;
        const HANDLE out = standardOutput();
        if (!::GetConsoleMode(out, &mode)) return false;
        if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
        // Consoles before Windows 10 refuse the flag: no escapes there.
        return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }();
    return understood;
}

void writeStandardError(std::string_view text) noexcept {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    std::size_t at = 0;
    while (at < text.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1u << 20));
        if (!::WriteFile(err, text.data() + at, chunk, &written, nullptr) || written == 0) return;
        at += written;
    }
}

std::string hostName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return utf8FromWide(name, static_cast<int>(size));
}

std::tm utcCalendarTime(std::time_t when) {
    std::tm tm{};
    gmtime_s(&tm, &when);
    return tm;
}

}  // namespace platform
