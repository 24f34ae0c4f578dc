// Finding and reading another program's window from outside, as a user sees it:
// the visible top-level window of a process (named by its image name or its id),
// its caption and its controls' texts, and ending it as a user would.  Used by
// window_probe.exe and by the programs' tests under Wine.
//
// Texts are read with WM_GETTEXT sent to the window (the system carries it across
// processes), so edit fields and static texts read as shown, not as created.
// Thread safety: any thread; nothing is shared.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace top_window {

// Which process's window to look for: an image name ("Upgrade.exe", compared
// without case, any folder) or a process id.
struct Target {
    std::wstring imageName;
    DWORD processId = 0;
};

// The visible top-level window of a running process matching `target` that has no
// owner (the program's main window, not one of its message boxes); failing that,
// any visible top-level window of it.  Null when there is none now.
HWND FindWindowOf(const Target& target);

// FindWindowOf until it finds one or `timeoutMs` has passed.
HWND WaitForWindowOf(const Target& target, DWORD timeoutMs);

// The window's text, UTF-8; "" when it has none or does not answer within a second.
std::string TextOf(HWND window);

// The window's direct child controls in their order (the template's), each with its
// id and text.
std::vector<std::pair<int, std::string>> ControlsOf(HWND window);

// The id of the process that owns the window.
DWORD ProcessOf(HWND window);

// Asks the window to close as the close box does (WM_CLOSE: a dialog takes it as
// IDCANCEL), a message box it shows first, again every quarter of a second, and
// waits up to `timeoutMs` for its process to end.  Whether it ended.
bool CloseAndWait(HWND window, DWORD timeoutMs);

// Waits up to `timeoutMs` for the process to end: its exit code, or nullopt when it
// still runs (or cannot be waited for).
std::optional<DWORD> WaitForExit(DWORD processId, DWORD timeoutMs);

// UTF-16 to UTF-8.
std::string Utf8(const std::wstring& text);

}  // namespace top_window
