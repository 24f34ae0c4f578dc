// The sample work folder's texts: Upgrade.reg imports into every key of the catalog
// for 1033 and 1041, and the language files carry the same texts.
#include "app_test_support.h"

#include "app/language_file.h"
#include "app/upgrade_app.h"
#include "platform/registry/reg_import.h"

namespace {

using namespace app;

class SampleTextsTest : public apptest::ShellTest {};

TEST_F(SampleTextsTest, UpgradeRegAndTheLanguageFilesAgreeOnEveryText) {
    const std::string data = QUILLON_DATA_DIR;
    ASSERT_TRUE(apptest::readFile(data + "/Upgrade.reg").starts_with("\xFF\xFE"));
    platform::RegFileError error;
    ASSERT_EQ(platform::importRegistryFile(data + "/Upgrade.reg", &error), platform::RegImportStatus::Ok)
        << error.line << ": " << error.reason;

    for (uint32_t lang : {1033u, 1041u}) {
        SCOPED_TRACE(lang);
        CUpgradeApp registry;
        registry.m_strAppName = "Upgrade";
        CUpgradeApp table;
        table.m_strWorkDir = NativeFromUtf8(data + "/");
        table.m_bUseLangFile = 1;
        table.LoadLanguageFile(lang);
        // The file of the language itself, not the fallback.
        EXPECT_NE(table.m_langFileText.find(lang == 1033 ? "(1033)" : "(1041)"), std::string::npos);

        for (const catalog::CatalogEntry& e : catalog::kCatalogEntries) {
            SCOPED_TRACE(std::string(e.key));
            const std::string fromRegistry = Utf8FromNative(registry.GetCatalogText(lang, e));
            EXPECT_FALSE(fromRegistry.empty());
            // No commas: the registry would break the line where the file would not.
            EXPECT_EQ(fromRegistry.find('\n'), std::string::npos);
            EXPECT_EQ(Utf8FromNative(table.GetCatalogText(lang, e)), fromRegistry);
        }
        // The two lines that follow a port name start like a continuation.
        EXPECT_TRUE(Utf8FromNative(registry.GetCatalogText(lang, catalog::UpgradeList::OpeningInterface)).starts_with(": "));
        EXPECT_TRUE(Utf8FromNative(registry.GetCatalogText(lang, catalog::UpgradeList::WritingSerial)).starts_with(": "));
    }
}

}  // namespace
