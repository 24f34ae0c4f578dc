// window_probe: what a user sees of a program's window, for scripts and tests that
// start a Windows program under Wine and check it.
//
//   window_probe (--process NAME.exe | --pid ID) [--timeout-ms N] [--close]
//
// Waits (default 10000 ms) until a visible top-level window of a running process
// whose image name is NAME.exe (without case, any folder; or whose process id is ID)
// exists, then prints, UTF-8, one line each:
//   pid=<process id>
//   caption=<the window's text>
//   <control id>=<the control's text>     (every direct child, in template order)
// A carriage return or line feed inside a text is written as \r or \n; a picture's
// text (its resource number) as nothing.  With --close it then ends the window as
// the close box does (WM_CLOSE, which a dialog takes as IDCANCEL; a message box the
// window shows is closed first, and a refused request is repeated) and waits,
// within the same time limit, for the process to end.
//
// Exit status: 0 the window was found (and, with --close, its process ended);
// 1 no such window in time (or, with --close, the process still runs); 2 usage.
#include "top_window.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kDefaultTimeoutMs = 10000;

int Usage() {
    std::fprintf(stderr, "usage: window_probe (--process NAME.exe | --pid ID)"
                         " [--timeout-ms N] [--close]\n");
    return 2;
}

std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? static_cast<size_t>(size - 1) : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

bool Number(const char* text, unsigned long* value) {
    char* end = nullptr;
    *value = std::strtoul(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

void PrintLine(const std::string& name, const std::string& text) {
    std::string line = name + "=";
    for (char c : text) {
        if (c == '\r') line += "\\r";
        else if (c == '\n') line += "\\n";
        else line += c;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    top_window::Target target;
    unsigned long timeoutMs = kDefaultTimeoutMs;
    bool close = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        unsigned long number = 0;
        if (!std::strcmp(argv[i], "--process") && hasValue) {
            target.imageName = Wide(argv[++i]);
        } else if (!std::strcmp(argv[i], "--pid") && hasValue && Number(argv[i + 1], &number)) {
            target.processId = static_cast<DWORD>(number);
            ++i;
        } else if (!std::strcmp(argv[i], "--timeout-ms") && hasValue &&
                   Number(argv[i + 1], &number)) {
            timeoutMs = number;
            ++i;
        } else if (!std::strcmp(argv[i], "--close")) {
            close = true;
        } else {
            return Usage();
        }
    }
    if (target.imageName.empty() == (target.processId == 0)) return Usage();
    // Lines end with LF alone, for the scripts that read them.
    _setmode(_fileno(stdout), _O_BINARY);

    const ULONGLONG until = GetTickCount64() + timeoutMs;
    const HWND window = top_window::WaitForWindowOf(target, static_cast<DWORD>(timeoutMs));
    if (window == nullptr) {
        std::fprintf(stderr, "window_probe: no visible window within %lu ms\n", timeoutMs);
        return 1;
    }
    PrintLine("pid", std::to_string(top_window::ProcessOf(window)));
    PrintLine("caption", top_window::TextOf(window));
    for (const auto& [id, text] : top_window::ControlsOf(window))
        PrintLine(std::to_string(id), text);
    std::fflush(stdout);
    if (!close) return 0;

    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < until ? static_cast<DWORD>(until - now) : 0;
    if (!top_window::CloseAndWait(window, left)) {
        std::fprintf(stderr, "window_probe: the program did not end within %lu ms\n", timeoutMs);
        return 1;
    }
    return 0;
}
