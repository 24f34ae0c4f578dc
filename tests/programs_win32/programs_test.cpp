// Upgrade.exe and AnsiUpgrade.exe as a user starts them, under Wine: each from a
// work folder of its own (a copy of the sample's), looked at from outside with
// the window reader of tests/wine (as window_probe.exe does).  The ANSI program runs
// only where the system answers as Windows 98 or ME: Wine's per-program setting
// (HKCU\Software\Wine\AppDefaults\<file>.exe, value Version) says so, set for a copy
// of the program under a name of this test's own, since the Wine prefix is shared
// with the tests running beside this one.  Every test runs in a sandbox: the
// program's registry is a key of its own and its single-instance mutex is scoped to
// the sandbox.
#include "tests/support/sandbox.h"
#include "top_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::Sandbox;

constexpr DWORD kWindowLimitMs = 30000;
constexpr DWORD kEndLimitMs = 30000;

fs::path ProgramFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

// A name no other test process uses.
std::wstring UniqueName(const std::wstring& stem) {
    static int counter = 0;
    return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

// A copy of the sample work folder inside the sandbox.
fs::path CopyOfTheSample(const Sandbox& sandbox) {
    const fs::path work = sandbox.root() / "work";
    fs::copy(QUILLON_DATA_DIR, work, fs::copy_options::recursive);
    return work;
}

// A program started in `folder` (its current directory, so its work folder), with
// its standard output and error going into one pipe the test reads at the end.
// Ended by force if it still runs when the object goes.
class Program {
public:
    Program(const fs::path& exe, const fs::path& folder) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childOut = nullptr;
        CreatePipe(&output_, &childOut, &inherit, 1 << 16);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = childOut;
        startup.hStdError = childOut;
        std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
        PROCESS_INFORMATION info{};
        if (CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                           nullptr, folder.wstring().c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
            id_ = info.dwProcessId;
        }
        CloseHandle(childOut);
    }
    ~Program() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, kEndLimitMs);
            CloseHandle(process_);
        }
        CloseHandle(output_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

    // Its window, once it shows one (null when it does not within the limit or ends).
    HWND window() const {
        const ULONGLONG until = GetTickCount64() + kWindowLimitMs;
        do {
            if (HWND found = top_window::FindWindowOf({L"", id_})) return found;
            Sleep(20);
        } while (running() && GetTickCount64() < until);
        return nullptr;
    }

    // Waits for its end, watching for a window meanwhile: its exit code, or nullopt
    // when it still runs.  `sawWindow` tells whether a window of it was seen.
    std::optional<DWORD> exitCode(bool* sawWindow = nullptr) {
        const ULONGLONG until = GetTickCount64() + kEndLimitMs;
        while (running() && GetTickCount64() < until) {
            if (sawWindow && top_window::FindWindowOf({L"", id_})) *sawWindow = true;
            Sleep(20);
        }
        DWORD code = 0;
        if (running() || !GetExitCodeProcess(process_, &code)) return std::nullopt;
        return code;
    }

    // What it wrote to its standard output and error (read once it has ended).
    std::string output() const {
        std::string text;
        DWORD available = 0;
        while (PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) && available) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(output_, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
            text.append(buffer, got);
        }
        return text;
    }

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    DWORD id_ = 0;
};

// The window's caption and its controls' texts, by control id.
struct WindowTexts {
    std::string caption;
    std::vector<std::pair<int, std::string>> controls;

    explicit WindowTexts(HWND window)
        : caption(top_window::TextOf(window)), controls(top_window::ControlsOf(window)) {}
    std::optional<std::string> control(int id) const {
        for (const auto& [controlId, text] : controls)
            if (controlId == id) return text;
        return std::nullopt;
    }
};

// The English texts of the sample (Upgrade.reg and Lang/1033.txt say the same),
// where the templates say otherwise: "Status......", "Tarvik ... Wizard".
void ExpectTheSamplesEnglishTexts(const WindowTexts& texts) {
    EXPECT_EQ(texts.caption, "Quillon Upgrade Wizard");
    const std::vector<std::pair<int, std::string>> expected = {
        {1017, "Interface Setting"}, {1022, "Status"},       {1001, "File(&F)..."},
        {1008, "Upgrade(&U)"},       {1, "Exit(&C)"},        {1021, "Serial Number"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(texts.control(id), text) << "control " << id;
}

// Wine's per-program version setting for one program file, removed at the end.
class WineVersionSetting {
public:
    WineVersionSetting(const std::wstring& file, const std::wstring& version)
        : key_(L"Software\\Wine\\AppDefaults\\" + file) {
        if (version.empty()) return;
        RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                        static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    }
    ~WineVersionSetting() {
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
    }
    WineVersionSetting(const WineVersionSetting&) = delete;
    WineVersionSetting& operator=(const WineVersionSetting&) = delete;

private:
    std::wstring key_;
};

// AnsiUpgrade.exe copied under a name of its own, with the platform library it
// loads beside it.
fs::path CopyOfAnsiUpgrade(const Sandbox& sandbox, const std::wstring& name) {
    const fs::path folder = sandbox.root() / "program";
    fs::create_directories(folder);
    fs::copy_file(ProgramFolder() / "AnsiUpgrade.exe", folder / name);
    for (const auto& entry : fs::directory_iterator(ProgramFolder())) {
        if (entry.path().extension() == ".dll")
            fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    return folder / name;
}

// ---- AnsiUpgrade.exe -------------------------------------------------------

class AnsiUpgradeOn : public testing::TestWithParam<const wchar_t*> {};

TEST_P(AnsiUpgradeOn, Windows98OrMeShowsTheWindowWithTheTextsOfTheLanguageFile) {
    Sandbox sandbox("ansi-program");
    // The program's own conversions use the system's code page.
    sandbox.env().unset("QUILLON_ANSI_CODEPAGE");
    const fs::path work = CopyOfTheSample(sandbox);
    const std::wstring name = UniqueName(L"AnsiUpgrade") + L".exe";
    const fs::path exe = CopyOfAnsiUpgrade(sandbox, name);
    const WineVersionSetting setting(name, GetParam());

    Program program(exe, work);
    ASSERT_TRUE(program.started());
    const HWND window = program.window();
    ASSERT_NE(window, nullptr) << "no window";
    ExpectTheSamplesEnglishTexts(WindowTexts(window));

    // Closed as the close box does, it ends with 0 and has printed nothing.
    ASSERT_TRUE(top_window::CloseAndWait(window, kEndLimitMs));
    EXPECT_EQ(program.exitCode(), 0u);
    EXPECT_EQ(program.output(), "");
}

// The setting's value as the case's name ("" is none).
std::string SettingName(const testing::TestParamInfo<const wchar_t*>& info) {
    return *info.param ? top_window::Utf8(info.param) : "none";
}

INSTANTIATE_TEST_SUITE_P(Wine, AnsiUpgradeOn, testing::Values(L"win98", L"winme"), SettingName);

class AnsiUpgradeElsewhere : public testing::TestWithParam<const wchar_t*> {};

TEST_P(AnsiUpgradeElsewhere, SaysToUseUpgradeAndEndsWithItsOwnStatus) {
    Sandbox sandbox("ansi-program");
    const fs::path work = CopyOfTheSample(sandbox);
    const std::wstring name = UniqueName(L"AnsiUpgrade") + L".exe";
    const fs::path exe = CopyOfAnsiUpgrade(sandbox, name);
    const WineVersionSetting setting(name, GetParam());

    Program program(exe, work);
    ASSERT_TRUE(program.started());
    // A message box, not the wizard: it names the program to use.
    const HWND box = program.window();
    ASSERT_NE(box, nullptr) << "no message box";
    const WindowTexts texts(box);
    EXPECT_EQ(texts.caption, "Quillon Upgrade Wizard");
    bool namesUpgrade = false;
    for (const auto& [id, text] : texts.controls)
        namesUpgrade = namesUpgrade || text.find("use Upgrade (Upgrade.exe)") != std::string::npos;
    EXPECT_TRUE(namesUpgrade);
    EXPECT_FALSE(texts.control(1008).has_value());  // no Upgrade button: not the wizard
    ASSERT_TRUE(top_window::CloseAndWait(box, kEndLimitMs));
    EXPECT_EQ(program.exitCode(), 3u);  // kExitWrongSystem
    EXPECT_EQ(program.output(), "");
}

// No setting (Wine's own answer, of the NT family), and Windows 95.
INSTANTIATE_TEST_SUITE_P(Wine, AnsiUpgradeElsewhere, testing::Values(L"", L"win95"),
                         SettingName);

// ---- the files' records -----------------------------------------------------

// One string of a program file's version record (US English, UTF-16).
std::string VersionString(const fs::path& exe, const std::wstring& name) {
    DWORD ignored = 0;
    std::vector<char> record(GetFileVersionInfoSizeW(exe.wstring().c_str(), &ignored));
    if (record.empty() ||
        !GetFileVersionInfoW(exe.wstring().c_str(), 0, static_cast<DWORD>(record.size()),
                             record.data()))
        return "(no version record)";
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(record.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
        return "(none)";
    return top_window::Utf8(std::wstring(text, length > 0 ? length - 1 : 0));
}

// The manifest Windows reads before the program starts (resource 1 of type 24).
std::string Manifest(const fs::path& exe) {
    const HMODULE module =
        LoadLibraryExW(exe.wstring().c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    std::string text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return text;
}

TEST(ProgramFiles, CarryTheirOwnVersionRecordAndManifest) {
    struct Case {
        const char* program;
        const char* fileVersion;
    };
    for (const Case& c : {Case{"Upgrade", "2.02"}, Case{"AnsiUpgrade", "1.0"}}) {
        SCOPED_TRACE(c.program);
        const fs::path exe = ProgramFolder() / (std::string(c.program) + ".exe");
        EXPECT_EQ(VersionString(exe, L"FileVersion"), c.fileVersion);
        EXPECT_EQ(VersionString(exe, L"OriginalFilename"), std::string(c.program) + ".exe");
        EXPECT_EQ(VersionString(exe, L"ProductName"), "Quillon Upgrade Wizard");
        const std::string manifest = Manifest(exe);
        EXPECT_NE(manifest.find("name=\"Quillon.UpgradeWizard." + std::string(c.program) + "\""),
                  std::string::npos);
        EXPECT_NE(manifest.find("\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
                  std::string::npos);
    }
}

// ---- Upgrade.exe -----------------------------------------------------------

// Waits up to five seconds for `done`, answering what other threads and processes
// send this thread's windows meanwhile (a foreground change does).
template <typename F>
bool Eventually(F done) {
    const ULONGLONG until = GetTickCount64() + 5000;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (done()) return true;
        if (GetTickCount64() >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

TEST(UpgradeProgram, ShowsTheTextsItImportedAndASecondStartEndsSilentlyRaisingTheFirst) {
    Sandbox sandbox("upgrade-program");
    const fs::path work = CopyOfTheSample(sandbox);
    // The sample has texts for English and Japanese; a system of another language
    // gets the English ones under its own number.
    const LANGID language = GetSystemDefaultLangID();
    ASSERT_NE(language, 1041) << "the English texts are checked";
    if (language != 1033) {
        std::ifstream in(work / "Upgrade.reg", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::string from = std::string("\\\0" "1\0" "0\0" "3\0" "3\0", 10);
        std::string to = "\\";
        to.push_back('\0');
        for (char c : std::to_string(language)) to += std::string{c, '\0'};
        for (size_t at = bytes.find(from); at != std::string::npos;
             at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
        std::ofstream(work / "Upgrade.reg", std::ios::binary | std::ios::trunc) << bytes;
    }

    Program first(ProgramFolder() / "Upgrade.exe", work);
    ASSERT_TRUE(first.started());
    const HWND window = first.window();
    ASSERT_NE(window, nullptr) << "no window";
    ExpectTheSamplesEnglishTexts(WindowTexts(window));

    // The user minimises the wizard and works in another window.
    ShowWindow(window, SW_MINIMIZE);
    const HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE,
                                       0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(Eventually([&] { return IsIconic(window) && GetForegroundWindow() == other; }));

    const ULONGLONG secondStart = GetTickCount64();
    Program second(ProgramFolder() / "Upgrade.exe", work);
    ASSERT_TRUE(second.started());
    bool sawWindow = false;
    EXPECT_EQ(second.exitCode(&sawWindow), 0u);
    const ULONGLONG secondMs = GetTickCount64() - secondStart;
    EXPECT_FALSE(sawWindow);
    EXPECT_EQ(second.output(), "");
    // The first one's window is back, in front; the first keeps running.
    EXPECT_TRUE(Eventually([&] { return !IsIconic(window) && GetForegroundWindow() == window; }))
        << "marked: " << (GetPropW(window, L"Quillon Upgrade Wizard") != nullptr)
        << ", second ended after " << secondMs << " ms"
        << ", minimised: " << IsIconic(window) << ", in front: "
        << (GetForegroundWindow() == window ? "the wizard"
            : GetForegroundWindow() == other ? "the other window"
                                             : top_window::TextOf(GetForegroundWindow()))
        << " of process " << top_window::ProcessOf(GetForegroundWindow()) << " (first "
        << first.id() << ", second " << second.id() << "), owner "
        << GetWindow(GetForegroundWindow(), GW_OWNER) << " (wizard " << window << "), controls:"
        << [&] {
               std::string all;
               for (const auto& [id, text] : top_window::ControlsOf(GetForegroundWindow()))
                   all += " " + std::to_string(id) + "=" + text;
               return all;
           }();
    DestroyWindow(other);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(top_window::FindWindowOf({L"", first.id()}), window);

    ASSERT_TRUE(top_window::CloseAndWait(window, kEndLimitMs));
    EXPECT_EQ(first.exitCode(), 0u);
    EXPECT_EQ(first.output(), "");
}

}  // namespace

// ---- The system's DPI ---------------------------------------------------------

// Wine's system DPI (HKCU\Control Panel\Desktop, LogPixels), read by each program
// as it starts; put back afterwards.
class WineDpiSetting {
public:
    explicit WineDpiSetting(DWORD dpi) {
        DWORD size = sizeof old_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old_, &size) ==
               ERROR_SUCCESS;
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }
    ~WineDpiSetting() {
        if (had_) RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &old_, sizeof old_);
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
    WineDpiSetting(const WineDpiSetting&) = delete;
    WineDpiSetting& operator=(const WineDpiSetting&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
    DWORD old_ = 96;
    bool had_ = false;
};

// At 144 dpi the program (system-DPI aware) chooses its layout by the screen's
// height in logical pixels, not by its pixels.
TEST(UpgradeProgram, AtTheSystemsDpiTheLayoutFollowsTheLogicalHeight) {
    Sandbox sandbox("upgrade-dpi");
    const fs::path work = CopyOfTheSample(sandbox);
    const int physicalHeight = GetSystemMetrics(SM_CYFULLSCREEN);  // this program: 96 dpi
    const bool large = physicalHeight * 96 / 144 > 600;
    WineDpiSetting dpi(144);

    Program program(ProgramFolder() / "Upgrade.exe", work);
    ASSERT_TRUE(program.started());
    const HWND window = program.window();
    ASSERT_NE(window, nullptr) << "no window";
    // The templates' shapes: 102 is 307 x 217 dialog units, 103 is 425 x 243.
    RECT client;
    GetClientRect(window, &client);
    const double shape = static_cast<double>(client.right) / client.bottom;
    EXPECT_NEAR(shape, large ? 425.0 / 243 : 307.0 / 217, 0.08)
        << client.right << " x " << client.bottom << " on a screen of " << physicalHeight << " pixels";
    // (The picture's scaling: dialog_win32's DPI test, in the window's own process.)
    ASSERT_TRUE(top_window::CloseAndWait(window, kEndLimitMs));
}
