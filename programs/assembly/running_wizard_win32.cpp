// The running wizard's mark and the raise of a second start.  See
// running_wizard_win32.h.  The ANSI program calls the A functions, the Unicode
// program the W functions; the mark is the same atom to both.
#include "programs/assembly/running_wizard_win32.h"

#include "app/upgrade_app.h"
#include "platform/system/system.h"

#include <windows.h>

#include <string>

namespace assembly {
inline namespace QUILLON_BUILD_NS {

namespace {

// The mark is named as the single-instance mutex is, scope included, so that a
// second start finds the wizard that holds its mutex and no other (wizards started
// with different scopes, as tests running at once are, each hold a mutex of their
// own).  The name is plain ASCII in every scope the programs meet, so the A and W
// forms name the same atom.
const std::string& MarkName() {
    static const std::string name = platform::NamedMutex::lockPathFor(app::kMutexName);
    return name;
}

const std::wstring& MarkNameW() {
    static const std::wstring name(MarkName().begin(), MarkName().end());
    return name;
}
// The system's dialog class (WC_DIALOG, "#32770").
constexpr ULONG_PTR kDialogClassAtom = 0x8002;
constexpr int kRaiseAttempts = 20;
constexpr DWORD kRaisePauseMs = 50;

HHOOK g_hook = nullptr;

HANDLE GetMark(HWND window) {
    if constexpr (flavour::kAnsiBuild) return GetPropA(window, MarkName().c_str());
    else return GetPropW(window, MarkNameW().c_str());
}

void SetMark(HWND window) {
    const HANDLE set = reinterpret_cast<HANDLE>(1);
    if constexpr (flavour::kAnsiBuild) SetPropA(window, MarkName().c_str(), set);
    else SetPropW(window, MarkNameW().c_str(), set);
}

void RemoveMark(HWND window) {
    if constexpr (flavour::kAnsiBuild) RemovePropA(window, MarkName().c_str());
    else RemovePropW(window, MarkNameW().c_str());
}

LRESULT CALLBACK OnWindowEvent(int code, WPARAM wParam, LPARAM lParam) {
    const auto window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND) {
        // The parent field has the same place in the A and W records.
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        if (create->hwndParent == nullptr &&
            GetClassLongPtrW(window, GCW_ATOM) == kDialogClassAtom)
            SetMark(window);
    } else if (code == HCBT_DESTROYWND && GetMark(window) != nullptr) {
        RemoveMark(window);
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

BOOL CALLBACK FindMarked(HWND window, LPARAM found) {
    if (!IsWindowVisible(window) || GetMark(window) == nullptr) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

}  // namespace

WizardWindowMark::WizardWindowMark() {
    if constexpr (flavour::kAnsiBuild)
        g_hook = SetWindowsHookExA(WH_CBT, OnWindowEvent, nullptr, GetCurrentThreadId());
    else
        g_hook = SetWindowsHookExW(WH_CBT, OnWindowEvent, nullptr, GetCurrentThreadId());
}

WizardWindowMark::~WizardWindowMark() {
    if (g_hook != nullptr) UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
}

bool RaiseRunningWizard() {
    HWND window = nullptr;
    EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&window));
    if (window == nullptr) return false;
    // A message box or the About box the wizard shows is where the user is awaited.
    // The wizard's thread carries the requests out a little later, and a busy system
    // may let one go; they are repeated for a moment until the window is in front.
    for (int attempt = 0; attempt < kRaiseAttempts; ++attempt) {
        const HWND front = GetLastActivePopup(window);
        if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
        SetForegroundWindow(front);
        Sleep(kRaisePauseMs);
        if (!IsIconic(window) && GetForegroundWindow() == front) break;
    }
    return true;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace assembly
