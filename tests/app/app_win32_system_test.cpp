// The system services on Windows against the real system (Wine in CI): the registry
// import writing into HKEY_CURRENT_USER and the catalog reading it back, the named
// mutex against a second owner in this process and in another one, and the version
// record with the OS-family decision under the system's per-program version setting.
#include "app/native_string.h"
#include "app/upgrade_app.h"
#include "platform/registry/reg_import.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::RegStatus;
using win32test::EnvVar;
using win32test::TempFolder;
using win32test::unique;

// A key of the user's real hive, deleted with everything below it when the scope ends.
class UserKey {
public:
    explicit UserKey(std::string path) : path_(std::move(path)) {}
    ~UserKey() { RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str()); }
    UserKey(const UserKey&) = delete;
    UserKey& operator=(const UserKey&) = delete;
    const std::string& path() const { return path_; }

    static std::wstring wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

    // A string value read with the system's own call, bypassing our registry code.
    std::optional<std::wstring> rawString(const std::string& below,
                                          const std::wstring& name) const {
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer - sizeof(wchar_t);
        DWORD type = 0;
        const std::wstring key = wide(path_ + "\\" + below);
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, &type,
                         buffer, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer);
    }

private:
    std::string path_;
};

std::string utf16leWithBom(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// ---- the registry import and the catalog -----------------------------------

TEST(Win32Registry, TheImportWritesIntoTheUsersHiveAndTheCatalogReadsItBack) {
    const UserKey base("Software\\Quillon Tests\\" + unique("import"));
    const EnvVar redirect("QUILLON_REGISTRY_USER_KEY", base.path());
    const std::string section =
        "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillon\\Upgrade\\1041";
    const std::u16string key(section.begin(), section.end());
    const std::u16string file = u"Windows Registry Editor Version 5.00\r\n\r\n[" + key +
                                u"]\r\n\"Language\"=\"Japanese\"\r\n[" + key +
                                u"\\MainDialog]\r\n"
                                u"\"DialogTitle\"=\"\u30a2\u30c3\u30d7,\U0001F600\"\r\n"
                                u"\"Gone\"=-\r\n";
    const TempFolder folder;
    platform::RegFileError error;
    const std::string path = folder.write("Upgrade.reg", utf16leWithBom(file)).string();
    ASSERT_EQ(platform::importRegistryFile(path, &error), platform::RegImportStatus::Ok)
        << error.reason;

    // The value is in the real registry as UTF-16, below the key standing for the user.
    const std::string dialogKey =
        "Software\\VB and VBA Program Settings\\Quillon\\Upgrade\\1041\\MainDialog";
    EXPECT_EQ(base.rawString(dialogKey, L"DialogTitle"),
              std::wstring(L"\u30a2\u30c3\u30d7,\U0001F600"));
    app::CUpgradeApp app;
    app.m_strAppName = "Upgrade";
    EXPECT_EQ(app::Utf8FromNative(app.GetCatalogText(1041, "DialogTitle", 1, 0)),
              "\u30a2\u30c3\u30d7\r\n\U0001F600");
}

TEST(Win32Registry, WithoutTheTestKeyTheUsersOwnHiveIsChanged) {
    const EnvVar noRedirect("QUILLON_REGISTRY_USER_KEY", "");
    const UserKey key("Software\\Quillon Tests\\" + unique("direct"));
    const std::string file = "REGEDIT4\r\n[HKEY_CURRENT_USER\\" + key.path() +
                             "\\Sub]\r\n\"text\"=\"caf\xc3\xa9\"\r\n\"number\"=dword:0000010a\r\n";
    const TempFolder folder;
    ASSERT_EQ(platform::importRegistryFile(folder.write("in.reg", file).string()),
              platform::RegImportStatus::Ok);
    EXPECT_EQ(key.rawString("Sub", L"text"), std::wstring(L"caf\u00e9"));

    std::vector<platform::RegValue> values;
    ASSERT_EQ(platform::regEnumValues(RegRoot::CurrentUser, key.path() + "\\Sub", &values),
              RegStatus::Ok);
    // In the registry's own order, which need not be the file's.
    std::sort(values.begin(), values.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    const std::vector<platform::RegValue> expected = {
        {"number", platform::kRegDword, std::string("\x0a\x01\0\0", 4)},
        {"text", platform::kRegSz, "caf\xc3\xa9"},
    };
    EXPECT_EQ(values, expected);

    // A later file deletes the key with everything below it.
    const std::string removal = "REGEDIT4\r\n[-HKEY_CURRENT_USER\\" + key.path() + "]\r\n";
    ASSERT_EQ(platform::importRegistryFile(folder.write("out.reg", removal).string()),
              platform::RegImportStatus::Ok);
    EXPECT_EQ(platform::regOpenKey(RegRoot::CurrentUser, key.path()), RegStatus::NotFound);
}

TEST(Win32Registry, TheMachineHiveIsReadButNeverChanged) {
    const std::string options = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    std::string type;
    EXPECT_EQ(platform::regQueryString(RegRoot::LocalMachine, options, "ProductType", &type),
              RegStatus::Ok);
    EXPECT_FALSE(type.empty());
    EXPECT_TRUE(platform::productOptionsPresent());
    EXPECT_EQ(platform::regSetValue(RegRoot::LocalMachine, options, {"x", platform::kRegSz, "y"}),
              RegStatus::AccessDenied);
    EXPECT_EQ(platform::regCreateKey(RegRoot::LocalMachine, "SOFTWARE\\Quillon Tests\\never"),
              RegStatus::AccessDenied);
    EXPECT_EQ(platform::regOpenKey(RegRoot::LocalMachine, "SOFTWARE\\Quillon Tests\\never"),
              RegStatus::NotFound);
}

// ---- a second program -------------------------------------------------------

// The helper program of a build, started with its standard input and output piped.
class Helper {
public:
    Helper(const char* build, const std::string& arguments, const fs::path& folder = {}) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const fs::path exe = fs::path(self).parent_path() /
                             ("app_win32_helper_" + std::string(build) + ".exe");
        std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + UserKey::wide(arguments);

        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        CreatePipe(&childIn, &input_, &inheritable, 0);
        CreatePipe(&output_, &childOut, &inheritable, 0);
        // Our ends stay ours: the child would otherwise keep its own pipes open.
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info{};
        started_ = CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr,
                                  TRUE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.wstring().c_str(), &startup,
                                  &info);
        CloseHandle(childIn);
        CloseHandle(childOut);
        if (started_) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    ~Helper() {
        if (process_) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
        closeInput();
        CloseHandle(output_);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool started() const { return started_; }
    // The first line of its output; "" when it ended without one.
    std::string line() {
        std::string text;
        char c;
        DWORD n = 0;
        while (ReadFile(output_, &c, 1, &n, nullptr) && n == 1 && c != '\n') text.push_back(c);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }
    void closeInput() {
        if (input_) CloseHandle(input_);
        input_ = nullptr;
    }
    void kill() { TerminateProcess(process_, 9); }
    // The exit code; -1 when it did not end within half a minute.
    int wait() {
        if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }

private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE process_ = nullptr;
    bool started_ = false;
};

// ---- the named mutex --------------------------------------------------------

using Outcome = platform::NamedMutex::Outcome;

TEST(Win32NamedMutex, ASecondOwnerInThisProcessFindsTheNameTakenUntilItIsReleased) {
    const std::string name = unique("Quillon Test Mutex");
    Outcome first = Outcome::Failed, second = Outcome::Acquired;
    auto owner = platform::NamedMutex::create(name, &first);
    ASSERT_EQ(first, Outcome::Acquired);
    EXPECT_EQ(platform::NamedMutex::create(name, &second), nullptr);
    EXPECT_EQ(second, Outcome::AlreadyExists);
    owner->release();
    auto again = platform::NamedMutex::create(name, &second);
    EXPECT_EQ(second, Outcome::Acquired);
    EXPECT_TRUE(again && again->owned());
}

TEST(Win32NamedMutex, NamesTheSystemCannotMakeFailRatherThanPassAsTaken) {
    for (const char* name : {"", "no\\such\\namespace"}) {
        SCOPED_TRACE(name);
        Outcome outcome = Outcome::Acquired;
        EXPECT_EQ(platform::NamedMutex::create(name, &outcome), nullptr);
        EXPECT_EQ(outcome, Outcome::Failed);
    }
}

TEST(Win32NamedMutex, AnotherProcessHoldingTheNameKeepsUsOutUntilItEndsHoweverItEnds) {
    const std::string name = unique("Quillon Test Mutex");
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "ended");
        Helper holder("unicode", "hold \"" + name + "\"");
        ASSERT_TRUE(holder.started());
        ASSERT_EQ(holder.line(), "acquired");
        Outcome outcome = Outcome::Acquired;
        EXPECT_EQ(platform::NamedMutex::create(name, &outcome), nullptr);
        EXPECT_EQ(outcome, Outcome::AlreadyExists);
        if (crash) holder.kill();
        else holder.closeInput();
        EXPECT_NE(holder.wait(), -1);
        auto owner = platform::NamedMutex::create(name, &outcome);
        EXPECT_EQ(outcome, Outcome::Acquired);

        // And the other way round: our name keeps the other program out.
        Helper second("ansi", "try \"" + name + "\"");
        EXPECT_EQ(second.line(), "taken");
        EXPECT_EQ(second.wait(), 0);
    }
}

// ---- the version record under the system's per-program setting ----------------

// Wine answers GetVersionEx for a program as the value "Version" of
// HKEY_CURRENT_USER\Software\Wine\AppDefaults\<program>.exe says; the setting is
// read when the program starts.
class VersionSetting {
public:
    explicit VersionSetting(const char* build)
        : key_(std::string("Software\\Wine\\AppDefaults\\app_win32_helper_") + build + ".exe") {}
    ~VersionSetting() { platform::regDeleteKey(RegRoot::CurrentUser, key_); }
    void set(const std::string& version) {
        if (version.empty())
            platform::regDeleteKey(RegRoot::CurrentUser, key_);
        else
            ASSERT_EQ(platform::regSetValue(RegRoot::CurrentUser, key_,
                                            {"Version", platform::kRegSz, version}),
                      RegStatus::Ok);
    }

private:
    std::string key_;
};

struct VersionRow {
    const char* setting;  // "" = none: the prefix's own system
    const char* version;  // major.minor, "" = any
    const char* probes;   // platform, IsWindows98OrMe, probe success and flag
    const char* unicodeStart;  // Upgrade: dialog shown, language file flag, exit status, notices
    const char* ansiStart;     // AnsiUpgrade: the same
};

// Each build starts only on its own family of systems: AnsiUpgrade on 98 and ME,
// Upgrade on the others, as the real system answers; on the other family it shows
// one notice (naming the program to use) and ends with kExitWrongSystem (3).
TEST(Win32Version, TheVersionRecordTheOsFamilyAndStartUpFollowTheProgramsSetting) {
    const EnvVar noRedirect("QUILLON_REGISTRY_USER_KEY", "");
    const TempFolder work;  // the helpers' work folder, and their mutex's scope
    const EnvVar runtime("XDG_RUNTIME_DIR", work.path().string());
    const VersionRow rows[] = {
        {"win98", "4.10", "1 1 1 1", "0 1 3 1", "1 1 0 0"},
        {"winme", "4.90", "1 1 1 1", "0 1 3 1", "1 1 0 0"},
        {"win95", "4.0", "1 0 0 0", "1 0 0 0", "0 0 3 1"},  // the probe fails on Windows 95
        {"nt40", "4.0", "2 0 1 0", "1 0 0 0", "0 0 3 1"},   // ProductType readable
        {"", "", "2 0 1 0", "1 0 0 0", "0 0 3 1"},
    };
    for (const char* build : {"unicode", "ansi"}) {
        VersionSetting setting(build);
        for (const VersionRow& row : rows) {
            SCOPED_TRACE(std::string(build) + " as " + row.setting);
            setting.set(row.setting);
            Helper helper(build, "version", work.path());
            ASSERT_TRUE(helper.started());
            const std::string answer = helper.line();
            EXPECT_EQ(helper.wait(), 0);
            const size_t space = answer.find(' ');
            ASSERT_NE(space, std::string::npos) << answer;
            if (*row.version) {
                EXPECT_EQ(answer.substr(0, space), row.version);
            }
            const std::string start =
                std::string(build) == "ansi" ? row.ansiStart : row.unicodeStart;
            EXPECT_EQ(answer.substr(space + 1), std::string(row.probes) + " " + start);
        }
    }
}

}  // namespace
