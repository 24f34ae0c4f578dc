// System services: the language identifier from the locale, the single-instance
// mutex, the version record under the compatibility setting, the folder tests and
// the ANSI code page conversion.
#include "tests/app/app_test_support.h"
#include "tests/support/child_process.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the system services on POSIX, mostly by changing one input, such as a locale variable,
// the compatibility setting, a lock file or a folder, and asking the service again. Tests that
// need a scratch root, a hive or environment changes run on this fixture; the locale name table
// needs none of them and runs as a plain test. The language, compatibility and code page tests ask
// repeatedly within one process, so an answer remembered from an earlier call would fail them.
class SystemTest : public apptest::ShellTest {};

TEST(LanguageId, LocaleNamesGiveWindowsLanguageIdentifiers) {
    // The number is the primary language plus 1024 times the sublanguage, so de_AT is 7 + 3 * 1024
    // = 3079. A region without an entry falls back to its language (en_IN gives 1033, as en does),
    // and an unknown or empty name to 1033. Case, hyphen or underscore, and what follows a dot or
    // @ make no difference.
    const std::vector<std::pair<const char*, uint16_t>> cases = {
        {"en_US.UTF-8", 1033}, {"en_GB", 2057},     {"en", 1033},          {"en_IN", 1033},
        {"de_DE.UTF-8", 1031}, {"de_AT", 3079},     {"de-CH", 2055},       {"fr_FR", 1036},
        {"fr_CA.UTF-8", 3084}, {"es_ES", 3082},     {"es_MX", 2058},       {"it_IT", 1040},
        {"ja_JP.eucJP", 1041}, {"ja", 1041},        {"zh_CN.GB2312", 2052}, {"zh_TW.Big5", 1028},
        {"ko_KR.UTF-8", 1042}, {"fr_BE@euro", 2060}, {"C", 1033},          {"POSIX", 1033},
        {"C.UTF-8", 1033},     {"xx_YY", 1033},     {"", 1033},            {"JA_jp", 1041},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(platform::langIdFromLocaleName(name), id) << name;
}

TEST_F(SystemTest, TheSystemLanguageFollowsLcAllThenLcMessagesThenLang) {
    // An empty LC_ALL counts as unset, so LC_MESSAGES decides here and gives 1036.
    env_.set("LC_ALL", "");
    env_.set("LC_MESSAGES", "fr_FR.UTF-8");
    env_.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(platform::systemDefaultLangId(), 1036);
    env_.set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(platform::systemDefaultLangId(), 1041);
    // With both stronger variables gone, only LANG is left to answer: German, 1031.
    env_.unset("LC_ALL");
    env_.unset("LC_MESSAGES");
    EXPECT_EQ(platform::systemDefaultLangId(), 1031);
}

TEST_F(SystemTest, TheMutexNameIsOwnedOnceAndFreedByReleaseOrByTheProcessEnding) {
    using Outcome = platform::NamedMutex::Outcome;
    Outcome outcome{};
    auto first = platform::NamedMutex::create("Quillon Upgrade Wizard", &outcome);
    ASSERT_EQ(outcome, Outcome::Acquired);
    ASSERT_TRUE(first);
    // The lock file name is the mutex name with each space written as %20, after a fixed prefix.
    EXPECT_EQ(platform::NamedMutex::lockPathFor("Quillon Upgrade Wizard"),
              (root() / "run" / "quillon-Quillon%20Upgrade%20Wizard.lock").string());

    // The same process asking again finds the name taken, as a second copy would.
    EXPECT_FALSE(platform::NamedMutex::create("Quillon Upgrade Wizard", &outcome));
    EXPECT_EQ(outcome, Outcome::AlreadyExists);
    // Another name is independent.
    EXPECT_TRUE(platform::NamedMutex::create("Quillon Upgrade Wizard 2", &outcome));

    // The object itself lives on to the end of the test, so this shows that release() alone frees
    // the name, without the destructor.
    first->release();
    EXPECT_TRUE(platform::NamedMutex::create("Quillon Upgrade Wizard", &outcome));

    // A process that takes the name and dies without releasing it frees it.
    test_support::ChildProcess child;
    ASSERT_TRUE(child.start([] {
        Outcome o{};
        // Held in a named variable because a temporary would be destroyed, and could give the name
        // back, before the signal arrives.
        auto held = platform::NamedMutex::create("crash test", &o);
        ::raise(SIGKILL);  // no destructor runs, as in a crash
        return 0;
    }));
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status);
    // Confirms that the child was killed and did not return normally, which would have run the
    // destructor.
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_TRUE(platform::NamedMutex::create("crash test", &outcome));
}

TEST_F(SystemTest, AForeignOrLinkedLockFileIsNotUsed) {
    using Outcome = platform::NamedMutex::Outcome;
    const std::string path = platform::NamedMutex::lockPathFor("linked");
    // The link's target does not exist. An open that followed the link and created the file would
    // make "elsewhere" appear, which the last check rules out.
    std::filesystem::create_symlink(root() / "elsewhere", path);
    Outcome outcome{};
    EXPECT_FALSE(platform::NamedMutex::create("linked", &outcome));
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_FALSE(std::filesystem::exists(root() / "elsewhere"));
}

// The two flags say whether each record form is answered. The numbers are compared only when the
// basic form is.
struct VersionRow {
    const char* setting;
    bool extended;
    bool basic;
    uint32_t platformId, major, minor;
};

TEST_F(SystemTest, TheVersionRecordAnswersAsTheCompatibilitySettingSays) {
    const std::vector<VersionRow> rows = {
        {"", true, true, platform::kPlatformNt, 10, 0},
        {"95", false, true, platform::kPlatformWindows, 4, 0},
        {"98", false, true, platform::kPlatformWindows, 4, 10},
        {"98SE", false, true, platform::kPlatformWindows, 4, 10},
        {"me", false, true, platform::kPlatformWindows, 4, 90},
        {"NT4", false, true, platform::kPlatformNt, 4, 0},
        {"NT4-no-product-type", false, true, platform::kPlatformNt, 4, 0},
        {"Win32s", false, true, platform::kPlatformWin32s, 3, 10},
        {"unavailable", false, false, 0, 0, 0},
        {"Vista", true, true, platform::kPlatformNt, 10, 0},  // unknown: ignored
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.setting);
        setCompatibility(r.setting);
        platform::OsVersionInfo info;
        // Both queries fill the same record, so the fields compared below are those left by the
        // basic one. For "95" the extended form is refused and the basic one then answers 4.0.
        EXPECT_EQ(platform::getVersionEx(platform::VersionRecord::Extended, &info), r.extended);
        ASSERT_EQ(platform::getVersionEx(platform::VersionRecord::Basic, &info), r.basic);
        // Only "unavailable" refuses both forms; the zeros in its row are placeholders and are not
        // compared.
        if (!r.basic) continue;
        EXPECT_EQ(info.platformId, r.platformId);
        EXPECT_EQ(info.majorVersion, r.major);
        EXPECT_EQ(info.minorVersion, r.minor);
    }
    // The rows for 98 and 98SE both expect 4.10, so the table does not show the service pack text;
    // it is checked here, with its leading space.
    setCompatibility("98SE");
    platform::OsVersionInfo info;
    platform::getVersionEx(platform::VersionRecord::Basic, &info);
    EXPECT_EQ(info.servicePack, " A");
}

TEST_F(SystemTest, TheSettingBelongsToTheProgramThatReadsIt) {
    platform::setProgramName("AnsiUpgrade");
    setCompatibility("98");
    EXPECT_EQ(platform::compatibilitySetting(), "98");
    // The lookup goes by program name: the value stored while the name was AnsiUpgrade is not seen
    // under Upgrade, which gets an empty string.
    platform::setProgramName("Upgrade");
    EXPECT_EQ(platform::compatibilitySetting(), "");
    // Reading the setting created nothing.
    EXPECT_EQ(hive().openKey("Software\\Quillon\\Compatibility\\Upgrade"), platform::RegStatus::NotFound);
}

TEST_F(SystemTest, OneNameInAFolderCountsEntriesOfEveryKind) {
    const auto dir = root() / "cwd";
    std::filesystem::create_directories(dir / "Folder");
    apptest::writeFile(dir / "File", "x");
    // The link's target is missing, so a test that follows links would say no. The entry itself is
    // there, and that is what counts.
    std::filesystem::create_symlink(dir / "nowhere", dir / "Dangling");
    const std::string d = dir.string();
    EXPECT_TRUE(platform::entryExists(d, "Folder"));
    EXPECT_TRUE(platform::entryExists(d + "/", "File"));
    EXPECT_TRUE(platform::entryExists(d, "Dangling"));
    EXPECT_FALSE(platform::entryExists(d, "folder"));  // names are exact here
    EXPECT_FALSE(platform::entryExists(d, "Missing"));
    // This path leads to a real file, but the argument must be one name, so anything with a
    // separator in it is refused.
    EXPECT_FALSE(platform::entryExists(d, "Folder/../File"));
}

TEST_F(SystemTest, TheCurrentDirectoryIsReadInFull) {
    const auto old = std::filesystem::current_path();
    // Longer than the 260 characters of the old fixed buffer.
    auto deep = root();
    // Twelve names of 30 characters, each with its separator, add 372 characters to the root.
    for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    const auto cwd = platform::currentDirectory();
    // Restored before the checks, because a failed ASSERT returns at once and would leave later
    // tests in the deep folder.
    std::filesystem::current_path(old);
    ASSERT_TRUE(cwd);
    EXPECT_EQ(*cwd, deep.string());
}

struct AnsiCase {
    const char* codePage;
    std::u32string text;
    std::string expected;
};

TEST_F(SystemTest, AnsiConversionPutsTheDefaultCharacterForWhatTheCodePageCannotShow) {
    // A character without a place in the code page becomes one question mark: in CP932 the
    // katakana takes two bytes, the accented e becomes "?" and A stays. An unknown code page still
    // passes ASCII, so "ok" survives. The surrogate literal is split because a hex escape would
    // otherwise take the following b as another digit.
    const std::vector<AnsiCase> cases = {
        {"CP1252", U"caf\u00e9 \u20ac", "caf\xe9 \x80"},
        {"CP1252", U"\u30a2x\u00e9", "?x\xe9"},
        {"CP932", U"\u30a2\u00e9A", "\x83\x41?A"},
        {"UTF-8", U"\u30a2", "\xe3\x82\xa2"},
        {"UTF-8", U"a\xd800" U"b", "a?b"},  // a lone surrogate is no character
        {"ASCII", U"na\u00efve", "na?ve"},
        {"NO-SUCH-CODEPAGE", U"ok\u00e9", "ok?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        env_.set("QUILLON_ANSI_CODEPAGE", c.codePage);
        EXPECT_EQ(platform::codePointsToAnsi(c.text), c.expected);
    }
    env_.set("QUILLON_ANSI_CODEPAGE", "CP932");
    // The literal is split for the same reason: A is a hex digit and would join the escape before
    // it.
    EXPECT_EQ(platform::ansiToUtf8("\x83\x41" "A"), "\u30a2A");
    // A lead byte without its second byte gives U+FFFD, the replacement character, here in UTF-8.
    EXPECT_EQ(platform::ansiToUtf8("\x83"), "\xEF\xBF\xBD");  // cut short
}

TEST_F(SystemTest, TheAnsiCodePageComesFromTheLocaleUnlessSet) {
    env_.unset("QUILLON_ANSI_CODEPAGE");
    env_.set("LC_ALL", "C.UTF-8");
    EXPECT_EQ(platform::ansiCodePage(), "UTF-8");
    // A locale that is not installed still names its character set.
    env_.set("LC_ALL", "xx_XX.ISO-8859-15");
    EXPECT_EQ(platform::ansiCodePage(), "ISO-8859-15");
    // LC_ALL still names ISO-8859-15, so this answer shows that the setting wins over the locale.
    env_.set("QUILLON_ANSI_CODEPAGE", "CP1252");
    EXPECT_EQ(platform::ansiCodePage(), "CP1252");
}

}  // namespace
