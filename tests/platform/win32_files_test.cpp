// The file services on Windows against the real file system (Wine in CI): whole-file
// reads that refuse what is no file, appends that stay whole, the hive file's lock,
// replacement and move aside, the test for one name, the current directory, the
// program name and the ANSI code page.
#include "platform/system/append_file.h"
#include "platform/system/file_read.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "tests/app/win32_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileReadError;
using win32test::EnvVar;
using win32test::TempFolder;
using win32test::unique;

// Checks the Windows file, hive, folder and code page services against the real system. The file
// tests build their inputs in a temporary folder, hand paths to the platform calls as UTF-8
// through utf8(), and read results back with slurp(), so that the outcome is judged by the bytes
// on disk and not by the service that wrote them. NamedPipe supplies an input that lives outside
// the folder.
std::string utf8(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// Binary mode keeps line ends as they are on disk; text mode would turn CR LF into LF and upset
// the byte counts. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A named pipe with a server end waiting, as a FIFO would be on POSIX.
class NamedPipe {
public:
    NamedPipe() : name_("\\\\.\\pipe\\" + unique("quillon")) {
        // Widening byte by byte is right only for ASCII, so the pipe name must stay ASCII.
        const std::wstring wide(name_.begin(), name_.end());
        handle_ = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 512, 512,
                                   0, nullptr);
    }
    // The name exists only while a server handle is open, so the object must outlive every attempt
    // to open the pipe.
    ~NamedPipe() { CloseHandle(handle_); }
    // A copy would close the same handle twice.
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    HANDLE handle_;
};

TEST(Win32FileRead, OnlyARegularFileWithinTheLimitIsRead) {
    const TempFolder folder;
    const NamedPipe pipe;
    fs::create_directories(folder.path() / "folder");
    const std::string japanese =
        utf8(folder.write("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt", "hello"));
    // The limit passed below is 5 bytes and is inclusive: "hello" has exactly 5 and is read,
    // "123456" has 6 and is refused. A missing file and a missing parent folder are different
    // errors in Windows, but both must come out as NotFound.
    const struct {
        std::string path;
        FileReadError error;
        const char* reason;
    } cases[] = {
        {japanese, FileReadError::None, ""},
        {utf8(folder.path() / "missing.txt"), FileReadError::NotFound, "it does not exist"},
        {utf8(folder.path() / "no folder" / "x.txt"), FileReadError::NotFound, "it does not exist"},
        {utf8(folder.path() / "folder"), FileReadError::Folder, "it is a folder, not a file"},
        {pipe.name(), FileReadError::Fifo, "it is a named pipe (FIFO), not a file"},
        {"NUL", FileReadError::Device, "it is a device, not a file"},
        {"\\\\.\\COM9", FileReadError::Device, "it is a device, not a file"},
        {utf8(folder.write("six.txt", "123456")), FileReadError::TooLarge,
         "it is larger than 5 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::FileReadResult r = platform::readRegularFile(c.path, 5);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.reason(), c.reason);
        if (r.ok()) {
            EXPECT_EQ(r.content, "hello");
        }
    }
}

TEST(Win32AppendFile, RecordsFromManyThreadsStayWholeAtTheEnd) {
    const TempFolder folder;
    const fs::path path = folder.write("run.log", "first\n");
    std::string reason;
    auto file = platform::openAppendFile(utf8(path), reason);
    ASSERT_TRUE(file) << reason;
    // With its newline a record is 101 bytes. Four threads writing 50 each make 200 records, so
    // the file ends at 6 + 20200 = 20206 bytes.
    const std::string record(100, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each thread has its own reason string, since append() takes it by reference and a
            // shared one would be a data race.
            std::string why;
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(file->append(record + "\n", why), platform::AppendResult::Written);
        });
    }
    for (auto& t : threads) t.join();
    // The append file is still open here, so it must have been opened in a way that lets others
    // read it.
    const std::string text = slurp(path);
    ASSERT_EQ(text.size(), 6 + 200 * 101);
    EXPECT_EQ(text.substr(0, 6), "first\n");
    // Records must start at 6, 107, 208 and so on. Two interleaved writes would keep the total
    // size but move a newline, and fail here.
    for (size_t at = 6; at < text.size(); at += 101) EXPECT_EQ(text.substr(at, 101), record + "\n");

    // The parent folder is missing: opening creates no folders, and the failure must come with a
    // reason.
    EXPECT_FALSE(platform::openAppendFile(utf8(folder.path() / "no" / "x.log"), reason));
    EXPECT_FALSE(reason.empty());
}

TEST(Win32Hive, TheHiveFileIsReplacedWholeAndAnUnreadableOneKeptAside) {
    const TempFolder folder;
    // The config folder does not exist yet, so the first setString has to create it.
    const std::string hivePath = utf8(folder.path() / "config" / "hive");
    platform::Hive hive(hivePath);
    ASSERT_EQ(hive.setString("Software\\Test", "v", "caf\xc3\xa9"), platform::RegStatus::Ok);
    std::string value;
    EXPECT_EQ(hive.queryString("Software\\Test", "v", &value), platform::RegStatus::Ok);
    EXPECT_EQ(value, "caf\xc3\xa9");
    // No temporary file may be left beside the hive once a change is complete.
    EXPECT_FALSE(fs::exists(hivePath + ".tmp"));

    // Several threads at once: every change lands.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t] { hive.setString("Software\\Test", "t" + std::to_string(t), "x"); });
    for (auto& t : threads) t.join();
    std::vector<platform::RegValue> values;
    ASSERT_EQ(hive.enumValues("Software\\Test", &values), platform::RegStatus::Ok);
    // The value v from above plus t0 to t3. A thread that wrote back a stale copy of the hive
    // would drop another's value and leave fewer.
    EXPECT_EQ(values.size(), 5u);

    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the hive is asked again.
    std::ofstream(hivePath, std::ios::binary | std::ios::trunc) << "not a hive\n";
    // The same Hive object now finds no key, so it goes by the file and not by what it read
    // earlier.
    EXPECT_EQ(hive.openKey("Software\\Test"), platform::RegStatus::NotFound);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder.path() / "config"))
        if (entry.path().filename().string().find(".broken-") != std::string::npos)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(slurp(aside[0]), "not a hive\n");
}

TEST(Win32System, OneNameInAFolderIsThatNameOnly) {
    const TempFolder folder;
    fs::create_directories(folder.path() / "Upgrade");
    folder.write("PATCH.TXT", "");
    const std::string dir = utf8(folder.path());
    // Several refused names would pass a plain lookup: a search accepts the wildcards, the dot
    // names lead to real folders, and the last path resolves to PATCH.TXT.
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"Upgrade", true},  {"upgrade", true},  // names compare as the file system does
        {"PATCH.TXT", true}, {"Upgrad", false}, {"Upgrade2", false},
        {"Upgr*", false},    {"Upgrad?", false}, {"*", false},  // no wildcards
        {".", false},        {"..", false},      {"", false},
        {"Upgrade\\..\\PATCH.TXT", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::entryExists(dir, c.name), c.exists) << c.name;
}

TEST(Win32System, TheCurrentDirectoryAndTheProgramNameComeFromTheSystem) {
    const TempFolder folder;
    const fs::path japanese = folder.path() / u8"\u4f5c\u696d";
    fs::create_directories(japanese);
    const fs::path before = fs::current_path();
    fs::current_path(japanese);
    const auto current = platform::currentDirectory();
    // Restored before the checks so that a failed ASSERT cannot leave the process here; Windows
    // also refuses to delete a folder that is a current directory.
    fs::current_path(before);
    ASSERT_TRUE(current);
    // Compares the folders themselves, so another spelling of the same path still passes.
    EXPECT_EQ(fs::equivalent(fs::u8path(*current), japanese), true) << *current;

    // An empty name removes any override, and the name then comes from the executable, without its
    // extension.
    platform::setProgramName("");
    EXPECT_EQ(platform::programName(), "platform_win32_files_test");
}

TEST(Win32CodePage, TheNamedCodePageConvertsCharacterByCharacter) {
    // In both single-byte pages the last two characters have no place and become one question mark
    // each, even the emoji, which takes two UTF-16 units. The name column shows that an alias is
    // reported in the CP form.
    const struct {
        const char* setting;
        const char* name;
        std::string ansi;  // of "café ā 😀"
    } cases[] = {
        {"CP1252", "CP1252", "caf\xe9 ? ?"},
        {"windows-1250", "CP1250", "caf\xe9 ? ?"},
        {"UTF-8", "UTF-8", "caf\xc3\xa9 \xc4\x81 \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const EnvVar page("QUILLON_ANSI_CODEPAGE", c.setting);
        EXPECT_EQ(platform::ansiCodePage(), c.name);
        EXPECT_EQ(platform::utf8ToAnsi("caf\xc3\xa9 \xc4\x81 \xf0\x9f\x98\x80"), c.ansi);
        EXPECT_EQ(platform::codePointsToAnsi(U"caf\u00e9 \u0101 \U0001F600"), c.ansi);
    }
    const EnvVar page("QUILLON_ANSI_CODEPAGE", "CP932");
    const std::string test = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";  // Japanese "test"
    // Each character takes two bytes, and the second ones (65, 58, 67) are also ASCII letters, so
    // converting byte by byte would give wrong text.
    EXPECT_EQ(platform::ansiToUtf8("\x83\x65\x83\x58\x83\x67"), test);
    EXPECT_EQ(platform::utf8ToAnsi(test), "\x83\x65\x83\x58\x83\x67");

    // Without a setting (or with one naming no code page): the system's own.
    const std::string system = GetACP() == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(GetACP());
    // Declared after page and so destroyed before it, which keeps the two changes nested.
    const EnvVar unknown("QUILLON_ANSI_CODEPAGE", "no-such-page");
    EXPECT_EQ(platform::ansiCodePage(), system);
}

}  // namespace
