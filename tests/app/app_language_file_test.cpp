// The language files of the ANSI build: the key and value rules, whole files with
// every rule of the loader, and the choice of the file.
#include "app_test_support.h"

#include "app/language_file.h"
#include "app/upgrade_app.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace app;

// A key holds two hexadecimal fields of two characters each: the section in characters five and
// six, the index in seven and eight. The first four characters and whatever follows the eighth are
// not examined, so "abcd0306tail" still gives 3 and 6. A field cut short counts with the digits it
// has, and one with a wrong digit gives -1 without spoiling the other field.
TEST(ParseCatalogKey, FieldsAreCharactersFiveToEightInHexadecimal) {
    // The leading space in " TEXT0100" shifts the fields by one character: "T0" is no number and
    // gives -1, while "10" reads as 16.
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"TEXT0100", 1, 0},    {"TEXT020C", 2, 12},  {"TEXT020c", 2, 12}, {"abcd0306tail", 3, 6},
        {"TEXT013", 1, 3},     {"TEXT01", 1, 0},     {"TEXT0", 0, 0},     {"TEX", 0, 0},
        {"TEXTG100", -1, 0},   {"TEXT01g0", 1, -1},  {" TEXT0100", -1, 16}, {"TEXT-100", -1, 0},
        {"TEXTFFFF", 255, 255},
    };
    for (const auto& [key, section, index] : cases)
        EXPECT_EQ(ParseCatalogKey(key), std::make_pair(section, index)) << key;
}

// An empty `expected` and an empty string differ: the first means the value is refused, the second
// that it decodes to no text. The bytes in `expected` are in `codePage`, those in `value` are
// UTF-8.
struct DecodeCase {
    const char* codePage;
    std::string value;
    std::optional<std::string> expected;  // nothing: rejected
};

TEST(DecodeCatalogValue, Utf8DecodingConversionAndTheClosingQuote) {
    // Overlong forms are computed, not refused: C1 81 gives (1 << 6) | 1 = 0x41, which is "A". A
    // quote closes the text only as the last or last but one character, so ab"c becomes ab while
    // a"bc stays whole.
    const std::vector<DecodeCase> cases = {
        {"UTF-8", "Hello", "Hello"},
        {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"UTF-8", "\xa9", std::nullopt},                 // continuation byte first
        {"UTF-8", "ok \xc3", std::nullopt},              // cut short
        {"UTF-8", "\xc3\x41", std::nullopt},             // not a continuation byte
        {"UTF-8", "\xe3\x82", std::nullopt},
        {"UTF-8", "\xc1\x81", "A"},                      // overlong forms decode
        {"UTF-8", "\xe0\x81\x81", "A"},
        {"UTF-8", "x\xf0\x9f\x98\x80y", "x?y"},          // beyond U+FFFF: default char
        {"UTF-8", "\xf8\x88\x80\x80\x80", "?"},          // five bytes, still in range
        {"UTF-8", "\xfc\x84\x80\x80\x80\x80", std::nullopt},  // 0x4000000: out of range
        {"UTF-8", "\xfc\x80\x80\x80\x80\x80", ""},       // overlong NUL ends the text
        {"UTF-8", "ab\"", "ab"},
        {"UTF-8", "ab\"c", "ab"},
        {"UTF-8", "\"", ""},
        {"UTF-8", "a\"bc", "a\"bc"},
        {"CP1252", "\xe2\x82\xac caf\xc3\xa9", "\x80 caf\xe9"},
        {"CP1252", "\xe3\x82\xa2!", "?!"},
        {"CP932", "\xe3\x82\xa2", "\x83\x41"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes bytes that are not printable, so a failing row can be recognised
        // in the log.
        SCOPED_TRACE(testing::PrintToString(c.value) + " in " + c.codePage);
        apptest::ScopedEnv env;
        env.set("QUILLON_ANSI_CODEPAGE", c.codePage);
        EXPECT_EQ(DecodeCatalogValue(c.value), c.expected);
    }
}

// Slot contents after loading `file`; "" for empty slots.
std::map<int, std::string> loaded(std::string_view file) {
    std::map<int, std::string> slots;
    ParseLanguageText(LanguageFileText(file), [&](int section, int index, const std::string& text) {
        // Plain assignment lets a later line replace an earlier one. A pair without a slot would
        // land under -1 and break the comparison, so the rows also prove that such entries are
        // never handed to the callback.
        slots[catalog::CatalogSlot(section, index)] = text;
    });
    return slots;
}

// The whole map is compared, so a slot filled by mistake fails a row just as a missing one does.
struct FileCase {
    const char* what;
    std::string file;
    std::map<int, std::string> expected;
};

// Rows that test the header itself spell it out instead of using this, because a header that
// differs even by a trailing space or in case yields no texts at all.
const std::string H = ";!@Language@!UTF-8!\r\n";

TEST(LanguageFile, EveryRuleOfTheLoader) {
    apptest::ScopedEnv env;
    env.set("QUILLON_ANSI_CODEPAGE", "UTF-8");
    // Slots run on through the sections: section 1 takes 10 and section 2 takes 18. TEXT0211 is
    // therefore 10 + 0x11 = 27, and TEXT0306 is 28 + 6 = 34. Many rows put TEXT0101 after the line
    // under test, so that "B" in slot 1 tells a skipped line from one that ends the walk. The NUL
    // row passes the length 16 because the string constructor would otherwise stop at the NUL.
    const std::vector<FileCase> cases = {
        {"byte-order mark", "\xEF\xBB\xBF" + H + "TEXT0100=\"Title\"\r\n", {{0, "Title"}}},
        {"no byte-order mark", H + "TEXT0100=\"Title\"\r\n", {{0, "Title"}}},
        {"empty lines before the header", "\r\n\n\r" + H + "TEXT0100=\"T\"", {{0, "T"}}},
        {"header with a trailing space", ";!@Language@!UTF-8! \r\nTEXT0100=\"T\"\r\n", {}},
        {"header in another case", ";!@language@!UTF-8!\r\nTEXT0100=\"T\"\r\n", {}},
        {"no header", "TEXT0100=\"T\"\r\n", {}},
        {"LF only", ";!@Language@!UTF-8!\nTEXT0100=\"A\"\nTEXT0101=\"B\"\n", {{0, "A"}, {1, "B"}}},
        {"CR only", ";!@Language@!UTF-8!\rTEXT0100=\"A\"\rTEXT0101=\"B\"\r", {{0, "A"}, {1, "B"}}},
        {"value without quotes", H + "TEXT0211=to the end of the line\r\n", {{27, "to the end of the line"}}},
        {"text after the closing quote", H + "TEXT0306=\"kept\" ignored\r\n", {{34, "kept"}}},
        {"empty value ends the file",
         H + "TEXT0100=\"A\"\r\nTEXT0101=\"\"\r\nTEXT0102=\"C\"\r\n", {{0, "A"}}},
        {"key without value ends the file", H + "TEXT0100\r\nTEXT0101=\"B\"\r\n", {}},
        {"indented comment is an entry with an empty value",
         H + "TEXT0100=\"A\"\r\n  ; a comment\r\nTEXT0101=\"B\"\r\n", {{0, "A"}}},
        {"comment", H + "; TEXT0100=\"no\"\r\nTEXT0101=\"B\"\r\n", {{1, "B"}}},
        {"key indented by one space", H + " TEXT0100=\"A\"\r\nTEXT0101=\"B\"\r\n", {{1, "B"}}},
        {"later line wins", H + "TEXT0100=\"A\"\r\nTEXT0100=\"B\"\r\n", {{0, "B"}}},
        {"rejected later line keeps the earlier text",
         H + "TEXT0100=\"A\"\r\nTEXT0100=\"\xa9\"\r\nTEXT0101=\"B\"\r\n", {{0, "A"}, {1, "B"}}},
        {"no slot, the walk goes on", H + "TEXT0163=\"x\"\r\nTEXT0400=\"y\"\r\nTEXT0101=\"B\"\r\n", {{1, "B"}}},
        {"quoted key gives the value '='", H + "\"TEXT0100\"=\"A\"\r\n", {{0, "="}}},
        {"empty key ends the file", H + "=\"\"\r\nTEXT0101=\"B\"\r\n", {}},
        {"a quoted value alone ends the file", H + "=\"A\"\r\nTEXT0101=\"B\"\r\n", {}},
        {"spaces belong to the key", H + "TEXT0100 =\"A\"\r\n", {{0, "A"}}},
        {"a NUL byte ends its line", H + std::string("TEXT0100=\"A\0B\"\r\n", 16), {{0, "A"}}},
        {"commas stay", H + "TEXT0100=\"a,b\"\r\n", {{0, "a,b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(loaded(c.file), c.expected) << c.what;
}

TEST(LanguageFile, TheKeptTextJoinsTheLinesWithCrLf) {
    // Lines are split at LF alone and each gets CR LF, so a CR already there stays and "b\r\n"
    // becomes "b\r\r\n". The literal is in two parts because "a" would otherwise be read as
    // another hexadecimal digit of \xBF.
    EXPECT_EQ(LanguageFileText("\xEF\xBB\xBF" "a\nb\r\nc"), "a\r\nb\r\r\nc\r\n");
    EXPECT_EQ(LanguageFileText("\xEF\xBB\n"), "\xEF\xBB\r\n");  // too short for a mark
    // The mark is dropped only at the very start of the file; the same three bytes on a later line
    // are kept.
    EXPECT_EQ(LanguageFileText("x\n\xEF\xBB\xBFy\n"), "x\r\n\xEF\xBB\xBFy\r\n");
    EXPECT_EQ(LanguageFileText(""), "");
}

class LoadLanguageFileTest : public apptest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        app_.m_strWorkDir = NativeFromUtf8(root().string() + "/");
        app_.m_bUseLangFile = 1;
    }
    // Converting back to UTF-8 lets one expectation serve both string widths.
    std::string slot(int n) { return Utf8FromNative(app_.m_texts[static_cast<size_t>(n)]); }
    CUpgradeApp app_;
};

TEST_F(LoadLanguageFileTest, TheSystemLanguageFileFirstThenUsEnglish) {
    apptest::writeFile(root() / "Lang" / "1033.txt", H + "TEXT0100=\"English\"\r\n");
    apptest::writeFile(root() / "Lang" / "1041.txt", H + "TEXT0100=\"\xe6\x97\xa5\xe6\x9c\xac\"\r\n");

    app_.LoadLanguageFile(1041);
    EXPECT_EQ(slot(0), "\xe6\x97\xa5\xe6\x9c\xac");
    // The file's lines end in CR LF, so the kept text shows the doubled CR.
    EXPECT_EQ(app_.m_langFileText,
              ";!@Language@!UTF-8!\r\r\nTEXT0100=\"\xe6\x97\xa5\xe6\x9c\xac\"\r\r\n");
    EXPECT_EQ(Utf8FromNative(app_.GetCatalogText(1041, catalog::Window::Title)), "\xe6\x97\xa5\xe6\x9c\xac");

    // A second object starts without texts, so "English" can only come from the fallback file and
    // not from the load above. Its m_bUseLangFile is left alone, since the slots are read
    // directly.
    CUpgradeApp other;
    other.m_strWorkDir = app_.m_strWorkDir;
    other.LoadLanguageFile(1036);  // no 1036.txt
    EXPECT_EQ(Utf8FromNative(other.m_texts[0]), "English");
}

TEST_F(LoadLanguageFileTest, NoFileMeansNoTexts) {
    // There is no 1033.txt either, so the fallback finds nothing and every slot must stay empty.
    std::filesystem::create_directories(root() / "Lang" / "1036.txt");  // a folder is no file
    app_.LoadLanguageFile(1036);
    EXPECT_EQ(app_.m_langFileText, "");
    for (int i = 0; i < catalog::kCatalogSlots; ++i) EXPECT_EQ(slot(i), "") << i;
}

#ifndef _WIN32  // Windows: app_win32_files_test reads pipes and devices
// A language file that is a FIFO or device is passed over at once (never waited
// on), and US English is read instead.
TEST_F(LoadLanguageFileTest, AFifoOrDeviceIsPassedOverForUsEnglish) {
    apptest::writeFile(root() / "Lang" / "1033.txt", H + "TEXT0100=\"English\"\r\n");
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end.
    // A loader that treated either as an ordinary file would hang here instead of failing.
    const std::string fifo = (root() / "Lang" / "1041.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root() / "Lang" / "1036.txt");
    for (uint32_t lang : {1041u, 1036u}) {
        SCOPED_TRACE(lang);
        // A new object for each language keeps the first round's "English" from satisfying the
        // second.
        CUpgradeApp fresh;
        fresh.m_strWorkDir = app_.m_strWorkDir;
        fresh.LoadLanguageFile(lang);
        EXPECT_EQ(Utf8FromNative(fresh.m_texts[0]), "English");
    }
}
#endif

TEST_F(LoadLanguageFileTest, TextsAreConvertedToTheAnsiCodePage) {
    // The code page has to be set before the load, because the texts are converted while the file
    // is read.
    env_.set("QUILLON_ANSI_CODEPAGE", "CP1252");
    apptest::writeFile(root() / "Lang" / "1036.txt", H + "TEXT0100=\"Fran\xc3\xa7" "ais \xe2\x82\xac\"\r\n");
    app_.LoadLanguageFile(1036);
    // In CP1252 the c with cedilla is the byte E7 and the euro sign is 80. These raw bytes exist
    // only in the ANSI build; the check after this block holds for both.
    if constexpr (flavour::kAnsiBuild) {
        EXPECT_EQ(app_.m_texts[0], "Fran\xe7" "ais \x80");
    }
    EXPECT_EQ(slot(0), "Fran\xc3\xa7" "ais \xe2\x82\xac");
}

}  // namespace
