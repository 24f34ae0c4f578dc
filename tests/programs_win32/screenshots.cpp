// Takes the Windows screenshots of docs/screenshots/ (windows-*.bmp, made PNG by
// scripts/windows-screenshots.sh): the Win32 wizard window before, during and after
// a real run against the simulated interface (paced at the real line rate, so the
// progress bar has time to move), with the English texts of data/Lang/1033.txt.
// The Unicode build takes templates 102 and 103, the ANSI build its template 102
// (the script runs it with Wine's Windows 98 setting, so the port is picked from the
// drop-down list as there).  The window is made in this process, as start-up makes
// it, and driven from a second thread by window messages, as a user's clicks
// arrive: File, the path typed into the Open dialog, Upgrade, OK on the message.
// Everything happens in a private folder and registry key.
//
//   wizard_screenshots.exe FOLDER        wizard_screenshots_ansi.exe FOLDER
#include "app/upgrade_app.h"
#include "dialog/win32/dialog_factory.h"
#include "dialog/wizard_widgets.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"
#include "top_window.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr bool kAnsi = flavour::kAnsiBuild;
constexpr int kFileButton = 1001;
constexpr int kUpgradeButton = 1008;
constexpr int kProgressBar = 1010;
constexpr int kPortList = 1016;
// The file name field of the Open dialog: the Explorer style's combo box, the old
// style's edit.
constexpr int kOpenFileNameCombo = 0x47c;
constexpr int kOpenFileNameEdit = 0x480;
constexpr ULONGLONG kStepLimitMs = 120000;

// A work folder like data/ with a small image, so the paced run takes seconds.
fs::path MakeWorkFolder(const fs::path& root) {
    const fs::path work = root / "work";
    fs::create_directories(work / "Lang");
    fs::create_directories(work / "Demo");
    const fs::path data = QUILLON_DATA_DIR;
    fs::copy_file(data / "Lang" / "1033.txt", work / "Lang" / "1033.txt");
    fs::copy_file(data / "PATCH.TXT", work / "PATCH.TXT");
    std::ofstream(work / "Demo" / "QVF-demo.mbl", std::ios::binary)
        << sim::buildTiTxt(sim::patternImage(0x4000, 3000, 11));
    return work;
}

// Waits until `found` gives a window (or true); null/false after the step's limit.
template <typename F>
auto WaitFor(F found) -> decltype(found()) {
    const ULONGLONG until = GetTickCount64() + kStepLimitMs;
    for (;;) {
        if (auto result = found()) return result;
        if (GetTickCount64() >= until) return {};
        Sleep(20);
    }
}

// A visible dialog-class window of this process owned by `owner` (the Open dialog,
// a message box).
HWND OwnedDialog(HWND owner) {
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{owner};
    EnumThreadWindows(
        GetWindowThreadProcessId(owner, nullptr),
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == s.owner &&
                std::wstring(name) == L"#32770") {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Failed(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return false;
}

void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The window as it is on the screen, frame and caption included, into a 24-bit BMP.
bool SaveWindow(HWND window, const fs::path& file) {
    // Everything the window has to paint is painted first.
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SendMessageW(window, WM_NULL, 0, 0);
    Sleep(300);
    RECT box{};
    GetWindowRect(window, &box);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    const HDC screen = GetWindowDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files keep rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != 0;
    GdiFlush();
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + size;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), size);
    const bool ok = copied && out.good();
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    std::printf("%s%s\n", ok ? "" : "cannot write ", file.string().c_str());
    return ok;
}

// Drives one run of the window the modal loop shows: "before" once the image is
// chosen, "during" while the bar moves, "after" when the final message comes (the
// message box is moved aside first).  Whether every step came and was saved.
bool DriveRun(HWND wizard, const fs::path& image, const fs::path& out,
              const std::string& prefix, test_support::Sandbox& sandbox) {
    // The simulated interface is COM3 of the port map, taken in by the window's idle
    // re-list and chosen in the port drop-down as a technician would.
    static bool mapped = false;
    if (!mapped) sandbox.mapPort("COM3 = sim:demo");
    mapped = true;
    SendMessageW(wizard, WM_TIMER, dialog::kPortListTimerId, 0);
    const HWND ports = GetDlgItem(wizard, kPortList);
    SendMessageW(ports, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"COM3"));
    SendMessageW(wizard, WM_COMMAND, MAKEWPARAM(kPortList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ports));
    if (top_window::TextOf(ports).rfind("COM3", 0) != 0) return Failed("the window does not offer COM3");

    Click(wizard, kFileButton);
    const HWND open = WaitFor([&] { return OwnedDialog(wizard); });
    if (!open) return Failed("no Open dialog");
    const int field =
        GetDlgItem(open, kOpenFileNameCombo) ? kOpenFileNameCombo : kOpenFileNameEdit;
    if (!GetDlgItem(open, field)) return Failed("no Open dialog but " + top_window::TextOf(open));
    SetDlgItemTextW(open, field, image.wstring().c_str());
    Click(open, IDOK);
    if (!WaitFor([&] { return IsWindowEnabled(GetDlgItem(wizard, kUpgradeButton)) != 0; }))
        return Failed("Upgrade is not enabled");
    bool ok = SaveWindow(wizard, out / (prefix + "-before.bmp"));

    Click(wizard, kUpgradeButton);
    const HWND bar = GetDlgItem(wizard, kProgressBar);
    const bool moving = WaitFor([&] {
        const auto top = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
        const auto position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        return top > 0 && position >= std::max(1, top / 3);
    });
    if (!moving) return Failed("the progress bar does not move");
    ok = SaveWindow(wizard, out / (prefix + "-during.bmp")) && ok;

    const HWND message = WaitFor([&] { return OwnedDialog(wizard); });
    if (!message) return Failed("no final message");
    RECT box{};
    GetWindowRect(message, &box);
    SetWindowPos(message, nullptr, GetSystemMetrics(SM_CXSCREEN) - (box.right - box.left),
                 GetSystemMetrics(SM_CYSCREEN) - (box.bottom - box.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ok = SaveWindow(wizard, out / (prefix + "-after.bmp")) && ok;
    Click(message, IDOK);
    return ok;
}

// Ends what is left of a run that did not go as planned: message boxes and the
// Open dialog are answered, the window is asked to close until it has gone.
void EndTheWindow(HWND wizard) {
    for (int round = 0; round < 240 && IsWindow(wizard); ++round) {
        if (HWND owned = OwnedDialog(wizard)) Click(owned, IDCANCEL);
        else PostMessageW(wizard, WM_CLOSE, 0, 0);
        Sleep(500);
    }
    if (IsWindow(wizard)) {
        std::fprintf(stderr, "the window does not end\n");
        ExitProcess(1);
    }
}

bool ShootRun(app::CUpgradeApp& app, app::DialogTemplate layout, const fs::path& image,
              const fs::path& out, const std::string& prefix, test_support::Sandbox& sandbox) {
    sim::Config config;
    config.paced = true;
    sim::ScopedSim device("demo", std::make_shared<sim::QuillonSim>(config));

    auto wizard = dialog::MakeWizardDialog(app, layout);
    bool driven = false;
    std::thread driver([&] {
        const HWND window =
            WaitFor([] { return top_window::FindWindowOf({L"", GetCurrentProcessId()}); });
        if (!window) return;
        driven = DriveRun(window, image, out, prefix, sandbox);
        // After success the close timer ends the window by itself.
        const ULONGLONG until = GetTickCount64() + 10000;
        while (IsWindow(window) && GetTickCount64() < until) Sleep(50);
        EndTheWindow(window);
    });
    const int result = wizard->DoModal();
    driver.join();
    if (wizard->SerialPortOpen()) wizard->CloseSerialPort();
    if (!driven || result != IDOK) {
        std::fprintf(stderr, "%s: the run did not go as planned (window ended with %d)\n",
                     prefix.c_str(), result);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    test_support::Sandbox sandbox("screenshots");
    sandbox.isolatePorts();
    sim::installSimBackend();
    // Fixed pauses shortened; the line keeps its real pace.
    platform::ScaledClock clock(0.1, 200);
    platform::ScopedClock useClock(clock);

    const fs::path work = MakeWorkFolder(sandbox.root());
    const fs::path image = work / "Demo" / "QVF-demo.mbl";
    app::CUpgradeApp app;
    app.m_langId = 1033;
    app.m_strWorkDir = app::NativeFromUtf8(work.string() + "\\");
    app.m_strPatchPath = app::NativeFromUtf8((work / "PATCH.TXT").string());
    app.m_bUseLangFile = 1;
    app.LoadLanguageFile(1033);

    bool ok = true;
    if (kAnsi) {
        ok &= ShootRun(app, app::DialogTemplate::Compact, image, out, "windows-ansiupgrade-102",
                        sandbox);
    } else {
        ok &= ShootRun(app, app::DialogTemplate::Compact, image, out, "windows-upgrade-102",
                        sandbox);
        ok &= ShootRun(app, app::DialogTemplate::Large, image, out, "windows-upgrade-103", sandbox);
    }
    return ok ? 0 : 1;
}
