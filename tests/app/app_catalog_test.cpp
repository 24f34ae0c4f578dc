// The text catalog: the registry source (language fallback, LCID redirection,
// section sub-keys, the comma rule, keys created by a lookup, no caching) and the
// table source.  Built for both string widths; the expectations are in UTF-8.
#include "app_test_support.h"

#include "app/catalog.h"
#include "app/upgrade_app.h"

#include <thread>

namespace {

using namespace app;

const std::string kBase = "Software\\VB and VBA Program Settings\\Quillon\\Upgrade";

class CatalogTest : public apptest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        app_.m_strAppName = "Upgrade";  // the member was built before the name was set
    }
    std::string lookup(uint32_t langId, std::string_view key, int section, int index = 0) {
        return Utf8FromNative(app_.GetCatalogText(langId, key, section, index));
    }
    void set(const std::string& key, const std::string& name, const std::string& text) {
        setUserString(kBase + "\\" + key, name, text);
    }
    CUpgradeApp app_;
};

TEST(CommaRule, CommasBecomeLineBreaksAndEmptyPiecesVanish) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"First line,Second line", "First line\r\nSecond line"},
        {",A,,B,", "A\r\nB"},
        {",,,", ",,,"},
        {"", ""},
        {"no comma", "no comma"},
        {",only", "only"},
        {"a, b", "a\r\n b"},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(ApplyCommaRule(raw), expected) << raw;
}

TEST_F(CatalogTest, TheLanguageKeyFollowsLanguageAndLcid) {
    set("1033\\MainDialog", "DialogTitle", "English");
    set("1036\\MainDialog", "DialogTitle", "Fran\xc3\xa7" "ais");
    set("1031\\MainDialog", "DialogTitle", "Deutsch");

    // Language missing under 1036: the texts of 1033.
    EXPECT_EQ(lookup(1036, "DialogTitle", 1), "English");
    // Language present, LCID empty: 1036 itself.
    set("1036", "Language", "French");
    set("1036", "LCID", "");
    EXPECT_EQ(lookup(1036, "DialogTitle", 1), "Fran\xc3\xa7" "ais");
    // LCID names another key, whatever the system language is.
    set("1036", "LCID", "1031");
    EXPECT_EQ(lookup(1036, "DialogTitle", 1), "Deutsch");
    // LCID naming a key without texts: empty, with no second fallback.
    set("1036", "LCID", "2070");
    EXPECT_EQ(lookup(1036, "DialogTitle", 1), "");
    // Language present but empty counts as missing.
    set("1036", "Language", "");
    EXPECT_EQ(lookup(1036, "DialogTitle", 1), "English");
}

TEST_F(CatalogTest, SectionsNameTheirSubKeysAndTheIndexPlaysNoPart) {
    set("1033", "Language", "English");
    set("1033\\MainDialog", "ButtonCaption3", "Exit(&C)");
    set("1033\\MainProcess", "UpgradeList17", ": writing the serial number back...");
    set("1033\\Message", "prjProDlg4", "Done,Closing now");
    set("1033", "Direct", "under the language key");

    EXPECT_EQ(lookup(1033, "ButtonCaption3", 1, 10), "Exit(&C)");  // index 10 has no slot
    EXPECT_EQ(Utf8FromNative(app_.GetCatalogText(1033, catalog::UpgradeList::WritingSerial)), ": writing the serial number back...");
    EXPECT_EQ(lookup(1033, "prjProDlg4", 3, 3), "Done\r\nClosing now");
    EXPECT_EQ(lookup(1033, "Direct", 4), "under the language key");
    EXPECT_EQ(lookup(1033, "Missing", 1), "");
    EXPECT_EQ(lookup(1033, "ButtonCaption3", 2), "");  // wrong section
}

TEST_F(CatalogTest, ALookupCreatesTheMissingKeysButWritesNoValue) {
    EXPECT_EQ(lookup(1036, "DialogTitle", 1), "");
    using platform::RegRoot;
    EXPECT_EQ(platform::regOpenKey(RegRoot::CurrentUser, kBase + "\\1036"),
              platform::RegStatus::Ok);
    EXPECT_EQ(platform::regOpenKey(RegRoot::CurrentUser, kBase + "\\1033\\MainDialog"),
              platform::RegStatus::Ok);
    EXPECT_EQ(platform::regOpenKey(RegRoot::CurrentUser, kBase + "\\1036\\MainDialog"),
              platform::RegStatus::NotFound);
    std::vector<platform::RegValue> values;
    platform::regEnumValues(RegRoot::CurrentUser, kBase + "\\1036", &values);
    EXPECT_TRUE(values.empty());
}

TEST_F(CatalogTest, EveryLookupReadsTheRegistryAnew) {
    set("1033\\MainDialog", "DialogTitle", "before");
    EXPECT_EQ(lookup(1033, "DialogTitle", 1), "before");
    set("1033\\MainDialog", "DialogTitle", "after");
    EXPECT_EQ(lookup(1033, "DialogTitle", 1), "after");
}

TEST_F(CatalogTest, TheProgramNameIsTheLastComponentOfTheBaseKey) {
    app_.m_strAppName = "AnsiUpgrade";
    setUserString("Software\\VB and VBA Program Settings\\Quillon\\AnsiUpgrade\\1033\\MainDialog",
                  "DialogTitle", "ANSI");
    set("1033\\MainDialog", "DialogTitle", "Unicode");
    EXPECT_EQ(lookup(1033, "DialogTitle", 1), "ANSI");
}

TEST_F(CatalogTest, TheTableSourceAnswersBySlotWithCommasKept) {
    set("1033\\MainDialog", "DialogTitle", "from the registry");
    EXPECT_EQ(app_.m_bUseLangFile, 0);  // the registry answers until start-up decides
    EXPECT_EQ(lookup(1033, "DialogTitle", 1), "from the registry");

    app_.m_bUseLangFile = 1;
    app_.StoreCatalogText(NativeFromUtf8("a,b"), 1, 0);
    app_.StoreCatalogText(NativeFromUtf8("status 18"), 2, 17);
    app_.StoreCatalogText(NativeFromUtf8("message 7"), 3, 6);
    app_.StoreCatalogText(NativeFromUtf8("no slot"), 1, 99);
    app_.StoreCatalogText(NativeFromUtf8("no slot"), 4, 0);

    EXPECT_EQ(lookup(9999, "ignored key", 1, 0), "a,b");
    EXPECT_EQ(Utf8FromNative(app_.m_texts[27]), "status 18");
    EXPECT_EQ(Utf8FromNative(app_.m_texts[34]), "message 7");
    EXPECT_EQ(lookup(1033, "UpgradeList18", 2, 17), "status 18");
    EXPECT_EQ(lookup(1033, "DialogTitle", 1, 99), "");
    EXPECT_EQ(lookup(1033, "x", 2, 18), "");
    EXPECT_EQ(lookup(1033, "x", 0, 0), "");
}

TEST(CatalogSlots, TheVocabularyCoversEverySlotOnce) {
    std::vector<int> seen(catalog::kCatalogSlots, 0);
    for (const catalog::CatalogEntry& e : catalog::kCatalogEntries) {
        const int slot = catalog::CatalogSlot(e.section, e.index);
        ASSERT_GE(slot, 0) << e.key;
        ++seen[static_cast<size_t>(slot)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), catalog::kCatalogSlots);
    EXPECT_EQ(catalog::CatalogSlot(1, -1), -1);
    EXPECT_EQ(catalog::CatalogSlot(3, 99), -1);
}

#ifndef _WIN32
// A hive that may be read but not written (its lock cannot be made) still gives
// every text that is there.  (Windows has no hive file.)
TEST_F(CatalogTest, TextsOfAHiveThatCannotBeWrittenAreStillRead) {
    set("1033\\MainDialog", "DialogTitle", "English");
    std::filesystem::remove(hivePath() + ".lock");
    std::filesystem::create_directories(hivePath() + ".lock");
    EXPECT_EQ(lookup(1033, "DialogTitle", 1), "English");
}
#endif

}  // namespace
