// Start-up and shutdown, compiled once per build: the four work-folder outcomes,
// the system-family refusal of each build, the registry import or the language
// file, the dialog choice, the port closed after the modal run, the mutex and the
// silent endings.
#include "app_test_support.h"

#include "app/upgrade_app.h"

namespace {

using namespace app;

// Stands where the wizard dialog would; records what start-up does with it.
struct DialogLog {
    int constructed = 0;
    DialogTemplate chosen = DialogTemplate::Compact;
    bool wasMainWindow = false;
    int closes = 0;
};

class FakeDialog : public IUpgradeDialog {
public:
    FakeDialog(DialogLog& log, CUpgradeApp& app, int result, bool portOpen)
        : log_(log), app_(app), result_(result), portOpen_(portOpen) {}
    int DoModal() override {
        log_.wasMainWindow = app_.m_pMainWnd == this;
        return result_;
    }
    bool SerialPortOpen() const override { return portOpen_; }
    void CloseSerialPort() override {
        ++log_.closes;
        portOpen_ = false;
    }

private:
    DialogLog& log_;
    CUpgradeApp& app_;
    int result_;
    bool portOpen_;
};

TEST(WorkFolder, TheFourOutcomes) {
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        {"/", true, "/Upgrade/"},
        {"/", false, "/"},
        {"/home/user/Tools", true, "/home/user/Tools/Upgrade/"},
        {"/home/user/Tools", false, "/home/user/Tools/"},
    };
    for (const auto& [cwd, present, expected] : cases) EXPECT_EQ(DeriveWorkFolder(cwd, present), expected);
}

TEST(DialogChoice, TheScreenHeightChoosesOnlyInTheUnicodeBuild) {
    for (const auto& [height, large] : std::vector<std::pair<int, bool>>{{0, false}, {600, false}, {601, true}, {1080, true}}) {
        const DialogTemplate expected = large && !flavour::kAnsiBuild ? DialogTemplate::Large : DialogTemplate::Compact;
        EXPECT_EQ(ChooseDialogTemplate(height), expected) << height;
    }
}

class StartupTest : public apptest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform::setProgramName(flavour::kAnsiBuild ? "AnsiUpgrade" : "Upgrade");
        oldCwd_ = std::filesystem::current_path();
        cwd_ = root() / "started here";
        std::filesystem::create_directories(cwd_);
        std::filesystem::current_path(cwd_);
        // Each build on a system of its own family unless a test says otherwise.
        setCompatibility(flavour::kAnsiBuild ? "98" : "");
    }
    void TearDown() override {
        std::filesystem::current_path(oldCwd_);
        ShellTest::TearDown();
    }

    // Runs InitInstance with a fake dialog; returns what it returned.
    bool run(CUpgradeApp& app, int result = IDOK, bool portOpen = false, int screenHeight = 768) {
        app.m_hooks.screenHeight = [screenHeight] { return screenHeight; };
        app.m_hooks.makeDialog = [&, result, portOpen](DialogTemplate t) {
            ++log_.constructed;
            log_.chosen = t;
            return std::make_unique<FakeDialog>(log_, app, result, portOpen);
        };
        return app.InitInstance();
    }

    bool mutexFree() {
        platform::NamedMutex::Outcome outcome{};
        return platform::NamedMutex::create(kMutexName, &outcome) != nullptr;
    }

    std::filesystem::path cwd_;
    DialogLog log_;

private:
    std::filesystem::path oldCwd_;
};

TEST_F(StartupTest, TheWorkFolderIsTheCurrentDirectoryOrItsUpgradeEntry) {
    for (const char* entry : {"", "folder", "file"}) {
        SCOPED_TRACE(entry);
        std::filesystem::remove_all(cwd_ / "Upgrade");
        if (std::string(entry) == "folder") std::filesystem::create_directories(cwd_ / "Upgrade");
        if (std::string(entry) == "file") apptest::writeFile(cwd_ / "Upgrade", "a plain file");
        CUpgradeApp app;
        EXPECT_FALSE(run(app));
        const std::string expected = cwd_.string() + (*entry ? "/Upgrade/" : "/");
        EXPECT_EQ(Utf8FromNative(app.m_strWorkDir), expected);
        EXPECT_EQ(Utf8FromNative(app.m_strPatchPath), expected + "PATCH.TXT");
    }
}

TEST_F(StartupTest, ANormalRunShowsTheDialogThenClosesThePortAndReleasesTheMutex) {
    env_.set("LC_ALL", "ja_JP.UTF-8");
    CUpgradeApp app;
    EXPECT_FALSE(run(app, IDCANCEL, /*portOpen=*/true));
#ifdef _WIN32
    EXPECT_EQ(app.m_langId, platform::systemDefaultLangId());  // the system's, not the variable's
#else
    EXPECT_EQ(app.m_langId, 1041u);
#endif
    EXPECT_EQ(log_.constructed, 1);
    EXPECT_TRUE(log_.wasMainWindow);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(log_.closes, 1);
    EXPECT_EQ(app.m_bUseLangFile, flavour::kAnsiBuild ? 1 : 0);
    EXPECT_TRUE(mutexFree());
}

TEST_F(StartupTest, ThePortIsClosedOnlyAfterOkOrCancelAndOnlyWhenOpen) {
    const std::vector<std::tuple<int, bool, int>> cases = {
        {IDOK, true, 1}, {IDCANCEL, true, 1}, {IDOK, false, 0}, {kDoModalFailed, true, 0}, {7, true, 0},
    };
    for (const auto& [result, open, closes] : cases) {
        log_ = {};
        CUpgradeApp app;
        run(app, result, open);
        EXPECT_EQ(log_.closes, closes) << result << " " << open;
        EXPECT_TRUE(mutexFree());
    }
}

TEST_F(StartupTest, TheDialogTemplateFollowsTheScreenHeight) {
    for (const auto& [height, large] : std::vector<std::pair<int, bool>>{{600, false}, {601, true}}) {
        CUpgradeApp app;
        run(app, IDOK, false, height);
        EXPECT_EQ(log_.chosen, large && !flavour::kAnsiBuild ? DialogTemplate::Large : DialogTemplate::Compact);
    }
}

TEST_F(StartupTest, ADialogThatCannotBeCreatedStillReleasesTheMutex) {
    CUpgradeApp app;
    app.m_hooks.makeDialog = [](DialogTemplate) { return std::unique_ptr<IUpgradeDialog>(); };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(mutexFree());
}

TEST_F(StartupTest, ASecondCopyEndsAtOnceWithoutTouchingAnything) {
    platform::NamedMutex::Outcome outcome{};
    auto first = platform::NamedMutex::create(kMutexName, &outcome);
    ASSERT_TRUE(first);
    apptest::writeFile(cwd_ / "Upgrade.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Seen]\n");
    CUpgradeApp app;
    EXPECT_FALSE(run(app));
    EXPECT_EQ(app.m_hMutex, nullptr);
    EXPECT_EQ(log_.constructed, 0);
    EXPECT_TRUE(app.m_strWorkDir.empty());
    EXPECT_EQ(platform::regOpenKey(platform::RegRoot::CurrentUser, "Software\\Seen"),
              platform::RegStatus::NotFound);
}

#ifndef _WIN32  // Windows answers itself: app_win32_system_test
// The systems each build refuses, before any dialog: it names the program to use
// and ends with its own exit status.
TEST_F(StartupTest, EachBuildNamesTheOtherProgramOnTheOtherBuildsSystems) {
    const std::vector<std::pair<const char*, bool>> systems = {
        {"", true}, {"95", true}, {"98", false}, {"98SE", false}, {"ME", false}, {"NT4", true}, {"unavailable", true},
    };
    for (const auto& [system, unicodeRuns] : systems) {
        SCOPED_TRACE(system);
        setCompatibility(system);
        log_ = {};
        {
            CUpgradeApp app;
            std::vector<std::pair<std::string, std::string>> shown;
            app.m_hooks.showWrongSystem = [&](const std::string& caption, const std::string& text) {
                shown.emplace_back(caption, text);
                EXPECT_EQ(log_.constructed, 0);  // before any dialog
            };
            run(app);
            const bool runs = flavour::kAnsiBuild ? !unicodeRuns : unicodeRuns;
            EXPECT_EQ(log_.constructed, runs ? 1 : 0);
            // The Unicode build marks the table source on the way out on 98/ME; the
            // ANSI build sets it exactly when it runs.
            EXPECT_EQ(app.m_bUseLangFile, unicodeRuns ? 0 : 1);
            EXPECT_EQ(app.m_exitCode, runs ? 0 : kExitWrongSystem);
            if (!runs) {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].first, "Quillon Upgrade Wizard");
                const char* other = flavour::kAnsiBuild ? "use Upgrade (Upgrade.exe)" : "use AnsiUpgrade (AnsiUpgrade.exe)";
                EXPECT_NE(shown[0].second.find(other), std::string::npos) << shown[0].second;
                // Refused after taking the mutex: held until the object (the process) ends.
                EXPECT_FALSE(mutexFree());
            } else {
                EXPECT_TRUE(shown.empty());
            }
        }
        EXPECT_TRUE(mutexFree());
    }
}
#endif

// The notice is in Japanese for a Japanese system (any sub-language), in English
// otherwise, and names the other program in both.
TEST(WrongSystemNotice, JapaneseForAJapaneseSystemEnglishOtherwise) {
    const std::string other = flavour::kAnsiBuild ? "Upgrade (Upgrade.exe)" : "AnsiUpgrade (AnsiUpgrade.exe)";
    for (const auto& [langId, japanese] : std::vector<std::pair<uint32_t, bool>>{
             {1041, true}, {0x0011, true}, {1033, false}, {1031, false}, {0, false}}) {
        SCOPED_TRACE(langId);
        const WrongSystemNotice notice = WrongSystemNoticeFor(langId);
        EXPECT_NE(notice.text.find(other), std::string::npos) << notice.text;
        EXPECT_EQ(notice.caption, japanese ? "Quillon アップグレード ウィザード" : "Quillon Upgrade Wizard");
        EXPECT_EQ(notice.text.find("Windows 98 and Windows ME") == std::string::npos, japanese) << notice.text;
    }
}

TEST_F(StartupTest, TheTextsComeFromTheBuildsOwnSource) {
    const auto work = cwd_ / "Upgrade";
    apptest::writeFile(work / "Upgrade.reg",
                       apptest::utf16leWithBom(
                           u"Windows Registry Editor Version 5.00\r\n"
                           u"[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillon\\Upgrade\\1033\\MainDialog]\r\n"
                           u"\"DialogTitle\"=\"from Upgrade.reg\"\r\n"));
    apptest::writeFile(work / "Lang" / "1033.txt", ";!@Language@!UTF-8!\r\nTEXT0100=\"from Lang\"\r\n");
    env_.set("LC_ALL", "fr_FR.UTF-8");  // no 1036 texts: both sources fall back to 1033

    CUpgradeApp app;
    std::string titleDuringRun;
    app.m_hooks.makeDialog = [&](DialogTemplate) {
        titleDuringRun = Utf8FromNative(app.GetCatalogText(app.m_langId, catalog::Window::Title));
        return std::make_unique<FakeDialog>(log_, app, IDOK, false);
    };
    app.InitInstance();
    EXPECT_EQ(titleDuringRun, flavour::kAnsiBuild ? "from Lang" : "from Upgrade.reg");
    EXPECT_EQ(!app.m_langFileText.empty(), flavour::kAnsiBuild);
}

TEST_F(StartupTest, AMissingOrBrokenRegistryPatchIsNotNoticed) {
    for (const char* content : {"", "not a registry file"}) {
        std::filesystem::remove(cwd_ / "Upgrade.reg");
        if (*content) apptest::writeFile(cwd_ / "Upgrade.reg", content);
        log_ = {};
        CUpgradeApp app;
        run(app);
        EXPECT_EQ(log_.constructed, 1);
    }
}

// A work folder whose path holds quotes, spaces and shell characters is only data:
// the import runs in this process and no command line is ever built.
TEST_F(StartupTest, AnyCharacterInTheWorkFolderPathIsOnlyData) {
#ifdef _WIN32
    // A Windows name holds no double quote; the command interpreter's own characters.
    const auto odd = root() / "a 'quoted' & ^ %PATH% !x! $(odd) folder;";
#else
    const auto odd = root() / "a \"quoted\" & $(odd) 'folder';";
#endif
    std::filesystem::create_directories(odd);
    std::filesystem::current_path(odd);
    apptest::writeFile(odd / "Upgrade.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Imported]\n\"v\"=\"yes\"\n");
    CUpgradeApp app;
    run(app);
    EXPECT_EQ(Utf8FromNative(app.m_strWorkDir), odd.string() + "/");
    EXPECT_EQ(userString("Software\\Imported", "v"), flavour::kAnsiBuild ? "<1>" : "yes");
}

}  // namespace
