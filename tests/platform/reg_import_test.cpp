// The registry import (the stand-in for "regedit /s"): both file formats, the
// string escapes, deletions, other value types, other hives, and files that must
// change nothing.
#include "tests/app/app_test_support.h"

#include "platform/registry/reg_import.h"

#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using platform::RegImportStatus;
using platform::RegStatus;

namespace {

// Registry files spell out the root in the key name, whereas the platform calls take the root as a
// separate argument. Files are therefore built with kUser and lookups use "Software\\Test".
const std::string kUser = "HKEY_CURRENT_USER\\Software\\Test";

class RegImportTest : public apptest::ShellTest {
protected:
    // Goes through a real file, as importRegistryFile takes a path. Each call overwrites in.reg,
    // and the bytes arrive as a string_view so that UTF-16 content with its zero bytes is written
    // in full.
    RegImportStatus import(std::string_view bytes, platform::RegFileError* error = nullptr) {
        const auto file = root() / "in.reg";
        apptest::writeFile(file, bytes);
        return platform::importRegistryFile(file.string(), error);
    }
    // A value that does not exist reads as "<1>", which is what the tests below compare with to
    // show that something is absent.
    std::string text(const std::string& key, const std::string& name) { return userString(key, name); }
    // Gives the stored type and the raw bytes, for the values that text() cannot tell apart.
    platform::RegValue raw(const std::string& key, const std::string& name) {
        platform::RegValue v;
        platform::regQueryValue(platform::RegRoot::CurrentUser, key, name, &v);
        return v;
    }
    // What a file that must change nothing could have changed: the hive file's bytes
    // on POSIX systems; on Windows the keys those files touch.
    std::string state() {
#ifdef _WIN32
        // The status of opening Software\Test is part of the string, so a key created by a
        // rejected file shows up even if no value was written.
        return text("Software\\Keep", "v") + "|" +
               std::to_string(static_cast<int>(platform::regOpenKey(platform::RegRoot::CurrentUser,
                                                                    "Software\\Test")));
#else
        // Comparing the whole file also catches changes to keys that no test looks up by name.
        return apptest::readFile(hivePath());
#endif
    }
};

struct StringCase {
    const char* line;      // a value line under [HKEY_CURRENT_USER\Software\Test]
    const char* name;      // the value name it sets
    const char* expected;  // its text
};

TEST_F(RegImportTest, StringValuesWithTheirEscapes) {
    const std::vector<StringCase> cases = {
        {R"("plain"="Hello")", "plain", "Hello"},
        {R"(@="the default")", "", "the default"},
        {R"("q"="say \"hi\"")", "q", "say \"hi\""},
        {R"("path"="C:\\Tools\\")", "path", "C:\\Tools\\"},
        {R"("lines"="a\nb\r")", "lines", "a\nb\r"},
        {R"("odd"="\q stays")", "odd", "\\q stays"},
        {R"("na\"me"="x")", "na\"me", "x"},
        {R"("spaces" = "around the equals sign"   )", "spaces", "around the equals sign"},
        {R"("empty"="")", "empty", ""},
        {R"("commas"="a,b")", "commas", "a,b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // All cases import into the same key without clearing it. That works because each case
        // sets a different name, so a value left by an earlier case cannot make a later one pass.
        const std::string file = "REGEDIT4\r\n\r\n[" + kUser + "]\r\n" + c.line + "\r\n";
        platform::RegFileError error;
        ASSERT_EQ(import(file, &error), RegImportStatus::Ok) << error.line << ": " << error.reason;
        EXPECT_EQ(text("Software\\Test", c.name), c.expected);
    }
}

TEST_F(RegImportTest, VersionFiveInUtf16WithByteOrderMark) {
    // The last character lies above U+FFFF and is stored in UTF-16 as the pair D83D DE00. The
    // import has to join the two halves into one four-byte UTF-8 sequence; converting each half
    // alone would give malformed text.
    const std::u16string content =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillon\\Upgrade\\1041\\MainDialog]\r\n"
        u"\"DialogTitle\"=\"Quillon \u30a2\u30c3\u30d7\u30b0\u30ec\u30fc\u30c9 \U0001F600\"\r\n";
    ASSERT_EQ(import(apptest::utf16leWithBom(content)), RegImportStatus::Ok);
    EXPECT_EQ(text("Software\\VB and VBA Program Settings\\Quillon\\Upgrade\\1041\\MainDialog", "DialogTitle"),
              "Quillon \u30a2\u30c3\u30d7\u30b0\u30ec\u30fc\u30c9 \U0001F600");
}

TEST_F(RegImportTest, EightBitFilesAreReadInTheAnsiCodePage) {
    const std::string file = "REGEDIT4\n[" + kUser + "]\n\"e\"=\"caf\xe9\"\n";
    // The code page is changed between two imports in one process, so it has to be looked up for
    // each import and not remembered from the first. In CP1252 the byte E9 is é, which UTF-8
    // writes as C3 A9.
    env_.set("QUILLON_ANSI_CODEPAGE", "CP1252");
    ASSERT_EQ(import(file), RegImportStatus::Ok);
    EXPECT_EQ(text("Software\\Test", "e"), "caf\xc3\xa9");
    // With a UTF-8 code page those bytes are simply malformed.
    env_.set("QUILLON_ANSI_CODEPAGE", "UTF-8");
    // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it here. The file is
    // refused as a whole instead of having the byte replaced.
    EXPECT_EQ(import(file), RegImportStatus::NotRegistryFile);
}

// A minus before the key name removes the key with everything below it, so Sub goes although it
// still holds Deeper. A minus as the value removes that one value and leaves its neighbours.
TEST_F(RegImportTest, DeletionsOfKeysAndValues) {
    setUserString("Software\\Test\\Sub\\Deeper", "v", "1");
    setUserString("Software\\Test", "gone", "1");
    setUserString("Software\\Test", "kept", "1");
    // Two lines must pass without an error: the value under the deleted key, which must not bring
    // Sub back, and the deletion of a value that never existed.
    const std::string file = "Windows Registry Editor Version 5.00\n"
                             "[-" + kUser + "\\Sub]\n"
                             "\"ignored\"=\"under a deleted key\"\n"
                             "[" + kUser + "]\n"
                             "\"gone\"=-\n"
                             "\"never there\"=-\n";
    ASSERT_EQ(import(file), RegImportStatus::Ok);
    EXPECT_EQ(platform::regOpenKey(platform::RegRoot::CurrentUser, "Software\\Test\\Sub"),
              RegStatus::NotFound);
    EXPECT_EQ(text("Software\\Test", "gone"), "<1>");
    EXPECT_EQ(text("Software\\Test", "kept"), "1");
}

TEST_F(RegImportTest, OtherValueTypesAreKeptWithTheirBytes) {
    // A backslash at the end of a hex line continues it, and the blanks that start the next line
    // are skipped, so "b" is the three bytes 01 ff 7f. The number in hex(n) is the value type, and
    // an empty hex list is a valid value without bytes.
    const std::string file = "Windows Registry Editor Version 5.00\r\n"
                             "[" + kUser + "]\r\n"
                             "\"d\"=dword:0000010a\r\n"
                             "\"b\"=hex:01,ff,\\\r\n"
                             "    7f\r\n"
                             "\"x\"=hex(2):25,00,41,00,00,00\r\n"
                             "\"s\"=hex(1):68,00,69,00,00,00\r\n"
                             "\"e\"=hex:\r\n";
    platform::RegFileError error;
    ASSERT_EQ(import(file, &error), RegImportStatus::Ok) << error.line << ": " << error.reason;
    // A dword is stored with its lowest byte first: 0000010a becomes 0a 01 00 00. The length 4 is
    // given because the string would otherwise end at the first zero byte.
    EXPECT_EQ(raw("Software\\Test", "d"), (platform::RegValue{"d", platform::kRegDword, std::string("\x0a\x01\0\0", 4)}));
    EXPECT_EQ(raw("Software\\Test", "b").data, "\x01\xff\x7f");
    EXPECT_EQ(raw("Software\\Test", "x").type, platform::kRegExpandSz);
    // The bytes 68 00 69 00 00 00 are "hi" in UTF-16 with its terminator, so the import converts
    // them and drops the terminating zero.
    EXPECT_EQ(text("Software\\Test", "s"), "hi");  // hex(1) is a string
    EXPECT_EQ(raw("Software\\Test", "e").data, "");
}

// Keys outside the user's hive are not an error; they are counted and passed over. The three
// skipped keys are the machine key, the classes key and the request to delete the whole user root,
// and the two skipped values are "m" and the default value under .mbl.
TEST_F(RegImportTest, KeysOfOtherHivesAreSkippedWithTheirValues) {
    const std::string file = "REGEDIT4\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n\"m\"=\"machine\"\n"
                             "[HKEY_CLASSES_ROOT\\.mbl]\n@=\"x\"\n"
                             "[-HKEY_CURRENT_USER]\n"
                             "[hkey_current_user\\Software\\Test]\n\"u\"=\"user\"\n";
    // Parsing alone changes nothing, so the counts can be checked before the same text is
    // imported.
    const auto script = platform::parseRegistryFile(file, nullptr);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->skippedKeys, 3u);
    EXPECT_EQ(script->skippedValues, 2u);
    ASSERT_EQ(import(file), RegImportStatus::Ok);
    EXPECT_EQ(text("Software\\Test", "u"), "user");
    // The user's key, names compared without case.
    EXPECT_EQ(platform::regOpenKey(platform::RegRoot::CurrentUser, "SOFTWARE\\Test"), RegStatus::Ok);
    // Shows that the value of a skipped key does not end up in the user's key with the same path.
    EXPECT_EQ(text("SOFTWARE\\Test", "m"), "<1>");
}

struct RejectedFile {
    const char* what;
    // A std::string and not a char pointer, because some cases contain zero bytes.
    std::string bytes;
};

TEST_F(RegImportTest, AFileThatIsNotWellFormedChangesNothing) {
    const std::string good = "[" + kUser + "]\n\"new\"=\"value\"\n";
    // Where the good lines stand before the bad one, the importer has to read the whole file
    // before it applies anything. The dword case has nine digits where eight fill 32 bits, and the
    // odd-length case adds one byte to 22 (a two-byte mark and ten two-byte units), which leaves
    // half a unit.
    const std::vector<RejectedFile> cases = {
        {"empty file", ""},
        {"no header", good},
        {"other header", "REGEDIT5\n" + good},
        {"header with more", "Windows Registry Editor Version 5.00 beta\n" + good},
        {"malformed line after good ones", "REGEDIT4\n" + good + "garbage\n"},
        {"value before any key", "REGEDIT4\n\"v\"=\"x\"\n" + good},
        {"unterminated string", "REGEDIT4\n" + good + "\"v\"=\"open\n"},
        {"text after the string", "REGEDIT4\n" + good + "\"v\"=\"x\" y\n"},
        {"bad dword", "REGEDIT4\n" + good + "\"v\"=dword:123456789\n"},
        {"bad hex", "REGEDIT4\n" + good + "\"v\"=hex:1g\n"},
        {"key line without bracket", "REGEDIT4\n[" + kUser + "\n"},
        {"odd UTF-16 length", apptest::utf16leWithBom(u"REGEDIT4\r\n") + "x"},
        {"lone surrogate", apptest::utf16leWithBom(u"REGEDIT4\r\n\xd800")},
        {"big-endian UTF-16", std::string("\xFE\xFF\0R", 4)},
    };
    // Gives the hive some content first, so that a lost or rewritten value would be noticed as
    // well as an added one.
    setUserString("Software\\Keep", "v", "old");
    const std::string before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(import(c.bytes), RegImportStatus::NotRegistryFile);
        EXPECT_EQ(state(), before);
    }
    // A missing file has a status of its own, distinct from a file that was read and found
    // malformed.
    EXPECT_EQ(platform::importRegistryFile((root() / "missing.reg").string()),
              RegImportStatus::FileUnreadable);
    EXPECT_EQ(state(), before);
}

// A registry file that is no regular file is refused at once (a FIFO without a
// writer is never waited on) with what it is, and changes nothing.
TEST_F(RegImportTest, AFileThatIsNoRegularFileIsRefusedWithWhatItIs) {
    const std::string path = (root() / "Upgrade.reg").string();
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"missing", [] {}, "does not exist"},
        {"folder", [&] { std::filesystem::create_directories(path); }, "it is a folder"},
#ifndef _WIN32  // Windows: app_win32_files_test reads pipes and devices
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "named pipe"},
        {"device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "it is a device"},
#endif
        {"too large",
         [&] {
             apptest::writeFile(path, "");
             // Growing the empty file sets its size to one byte over the limit without the test
             // having to write that much data.
             std::filesystem::resize_file(path, platform::kMaxRegFileBytes + 1);
         },
         "larger than"},
    };
    setUserString("Software\\Keep", "v", "old");
    const std::string before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left at the shared path. For the symbolic link this
        // removes the link and not the device behind it.
        std::filesystem::remove_all(path);
        c.make();
        platform::RegFileError error;
        EXPECT_EQ(platform::importRegistryFile(path, &error), RegImportStatus::FileUnreadable);
        EXPECT_EQ(error.line, 0u);
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
        EXPECT_EQ(state(), before);
    }
}

#ifndef _WIN32  // Windows has no hive file
TEST_F(RegImportTest, AHiveThatCannotBeWrittenIsNamedWithTheReason) {
    // This write needs the lock itself, so it has to come before the lock's name is blocked.
    hive().setString("Software\\Keep", "v", "old");
    // A folder cannot be created where a file already stands, so a lock file left by the write
    // above is removed first.
    std::filesystem::remove(hivePath() + ".lock");
    std::filesystem::create_directories(hivePath() + ".lock");  // no lock can be made
    platform::RegFileError error;
    EXPECT_EQ(import("REGEDIT4\n[" + kUser + "]\n\"v\"=\"x\"\n", &error), RegImportStatus::HiveFailed);
    EXPECT_NE(error.reason.find(hivePath() + " cannot be written"), std::string::npos) << error.reason;
    // Reading still works while the lock cannot be had, and the failed import left the old value
    // in place.
    EXPECT_EQ(text("Software\\Keep", "v"), "old") << "the hive is still read";
}
#endif

// A lone carriage return has to end a line just as the other two forms do. Blanks around a key
// line and a tab before a value are accepted, and comment lines and empty lines are skipped.
TEST_F(RegImportTest, LineEndsOfEveryKindAndComments) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        const std::string e = eol;
        const std::string file = "REGEDIT4" + e + "; a comment" + e + e + "  [" + kUser + "]  " + e +
                                 "\t\"v\"=\"" + e.substr(0, 0) + "ok\"" + e;
        // Without this, the value set in the previous round would still be there and the check
        // would pass even if this round imported nothing.
        platform::regDeleteKey(platform::RegRoot::CurrentUser, "Software\\Test");
        ASSERT_EQ(import(file), RegImportStatus::Ok);
        EXPECT_EQ(text("Software\\Test", "v"), "ok");
    }
}

}  // namespace
