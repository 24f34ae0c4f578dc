// The registry layer: keys and values of the per-user hive, its file (round trip,
// atomic replacement, a damaged file kept aside), and the HKEY_LOCAL_MACHINE
// answers.
#include "tests/app/app_test_support.h"

#include "platform/ports/ports.h"
#include "platform/registry/registry_hive_format.h"
#include "platform/registry/registry_tree.h"

#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using platform::RegRoot;
using platform::RegStatus;
using platform::RegValue;

namespace {

// Keeps the registry's notices, which the library hands to the program.
using RegistryTest = apptest::RegistryNoticesTest;

TEST_F(RegistryTest, KeysAreCreatedAlongThePathAndNamesIgnoreCase) {
    auto h = hive();
    EXPECT_EQ(h.openKey("Software\\Quillon"), RegStatus::NotFound);
    // The trailing backslash adds no key with an empty name: the same path is found below without
    // it.
    ASSERT_EQ(h.createKey("Software\\Quillon\\Upgrade\\1033\\"), RegStatus::Ok);
    EXPECT_EQ(h.openKey("software\\QUILLON"), RegStatus::Ok);
    ASSERT_EQ(h.setString("SOFTWARE\\quillon\\upgrade\\1033", "Language", "English"), RegStatus::Ok);

    std::string text;
    EXPECT_EQ(h.queryString("Software\\Quillon\\Upgrade\\1033", "LANGUAGE", &text), RegStatus::Ok);
    EXPECT_EQ(text, "English");
    // The first spelling of a key stays.
    platform::RegTree tree;
    // The tree is copied out of the callback so that it can be examined after read() has returned.
    h.read([&](const platform::RegTree& t) { tree = platform::RegTree(t); });
    ASSERT_NE(tree.find("Software"), nullptr);
    // The lookups and the write above used QUILLON and quillon, and neither may rename the key.
    EXPECT_EQ(tree.find("software\\quillon")->name(), "Quillon");
}

TEST_F(RegistryTest, ValuesKeepTheirOrderTypeAndDefaultName) {
    auto h = hive();
    h.setString("K", "b", "2");
    h.setString("K", "", "default");
    // The length 4 is given because the data holds zero bytes; without it the string would end
    // after the first byte.
    h.setValue("K", RegValue{"n", platform::kRegDword, std::string("\x01\0\0\0", 4)});
    h.setString("K", "B", "replaced");  // same name, other case: replaced in place

    std::vector<RegValue> values;
    ASSERT_EQ(h.enumValues("K", &values), RegStatus::Ok);
    // Four writes leave three values, because B and b are one name. The later write takes over the
    // first slot and its data, while the name keeps its first spelling, b.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], (RegValue{"b", platform::kRegSz, "replaced"}));
    EXPECT_EQ(values[1].name, "");
    EXPECT_EQ(values[2].type, platform::kRegDword);

    std::string text;
    // A value that is there but is no string gives WrongType, so a caller can tell it from one
    // that is missing.
    EXPECT_EQ(h.queryString("K", "n", &text), RegStatus::WrongType);
    EXPECT_EQ(h.queryString("K", "missing", &text), RegStatus::NotFound);
    EXPECT_EQ(h.queryString("Missing", "b", &text), RegStatus::NotFound);
    EXPECT_EQ(h.enumValues("Missing", &values), RegStatus::NotFound);
}

TEST_F(RegistryTest, DeletingAKeyTakesEverythingBelowIt) {
    auto h = hive();
    h.setString("A\\B\\C", "v", "1");
    h.setString("A\\D", "v", "2");
    // Only the branch under B goes: C is lost with it, while A and its other child D stay.
    EXPECT_EQ(h.deleteKey("a\\b"), RegStatus::Ok);
    EXPECT_EQ(h.openKey("A\\B\\C"), RegStatus::NotFound);
    EXPECT_EQ(h.openKey("A\\D"), RegStatus::Ok);
    EXPECT_EQ(h.deleteKey("A\\B"), RegStatus::NotFound);
    EXPECT_EQ(h.deleteValue("A\\D", "v"), RegStatus::Ok);
    EXPECT_EQ(h.deleteValue("A\\D", "v"), RegStatus::NotFound);
}

TEST(RegistryKey, RemovingAValueKeepsTheOthersFoundAndInOrder) {
    platform::RegKeyNode key;
    for (const char* name : {"a", "B", "c", "d"}) key.setValue(RegValue{name, platform::kRegSz, name});
    // The value is taken from the middle, so c and d change position. The last loop checks that
    // each is still found by name, and in another case than it was stored.
    EXPECT_TRUE(key.removeValue("b"));
    EXPECT_FALSE(key.removeValue("B"));
    key.setValue(RegValue{"b", platform::kRegSz, "again"});
    std::vector<std::string> order;
    for (const RegValue& v : key.values()) order.push_back(v.name + "=" + v.data);
    // Once removed, b has lost its place: setting it again appends it after d, whereas setting a
    // name that is still present replaces it where it stands.
    EXPECT_EQ(order, (std::vector<std::string>{"a=a", "c=c", "d=d", "b=again"}));
    for (const char* name : {"A", "C", "D", "b"}) {
        ASSERT_NE(key.value(name), nullptr) << name;
        EXPECT_EQ(platform::foldRegName(key.value(name)->name), platform::foldRegName(name));
    }
}

TEST_F(RegistryTest, QueryAndCreateWritesOnlyWhenAKeyIsNew) {
    auto h = hive();
    std::string text;
    // NotFound speaks of the value, not of the key: the call has created X\Y, as the next check
    // shows.
    EXPECT_EQ(h.createKeyAndQueryString("X\\Y", "v", &text), RegStatus::NotFound);
    EXPECT_EQ(h.openKey("X\\Y"), RegStatus::Ok);
    const auto before = std::filesystem::last_write_time(hivePath());
    // The inode is compared as well as the time, because two writes close together could carry the
    // same timestamp.
    const auto inode = [&] {
        struct stat st{};
        ::stat(hivePath().c_str(), &st);
        return st.st_ino;
    };
    const auto inodeBefore = inode();
    EXPECT_EQ(h.createKeyAndQueryString("X\\Y", "v", &text), RegStatus::NotFound);
    EXPECT_EQ(inode(), inodeBefore);  // not rewritten (a rewrite renames a new file in)
    EXPECT_EQ(std::filesystem::last_write_time(hivePath()), before);
}

// Names and texts that the file's escaping must carry through unchanged.
TEST_F(RegistryTest, EveryStringRoundTripsThroughTheFile) {
    const std::vector<std::string> samples = {
        "",
        "plain",
        "tab\there, newline\nthere, cr\r",
        "back\\slash\\\\ and \\t literally",
        std::string("nul\0inside", 10),
        "\x01\x1f\x7f control bytes",
        "\xe3\x82\xa2\xe3\x83\x83 UTF-8 and \xff\xfe stray bytes",
        "K\tX lines that look like records\nS\tx\ty",
    };
    auto h = hive();
    // Each sample serves as both name and data, once as a string in a numbered key and once as raw
    // data of type 3. The raw ones share a single key, so no two samples may be equal when case is
    // ignored, or one would replace the other.
    for (size_t i = 0; i < samples.size(); ++i) {
        h.setString("Key\\" + std::to_string(i), samples[i], samples[i]);
        h.setValue("Raw", RegValue{samples[i], 3, samples[i]});
    }
    // A new Hive object reads only the file.
    platform::Hive again(hivePath());
    for (size_t i = 0; i < samples.size(); ++i) {
        std::string text;
        ASSERT_EQ(again.queryString("Key\\" + std::to_string(i), samples[i], &text), RegStatus::Ok) << i;
        EXPECT_EQ(text, samples[i]) << i;
        RegValue raw;
        ASSERT_EQ(again.queryValue("Raw", samples[i], &raw), RegStatus::Ok) << i;
        EXPECT_EQ(raw.data, samples[i]) << i;
    }
    // Saving must leave no temporary file beside the hive.
    EXPECT_FALSE(std::filesystem::exists(hivePath() + ".tmp"));
}

// One damaged hive: the label shown when its case fails, and the full text of the file.
struct BrokenHive {
    const char* what;
    std::string content;
};

TEST_F(RegistryTest, AnUnreadableHiveIsKeptAsideAndAFreshOneBegun) {
    // Each text after the first has the right heading and breaks one rule: the last line has no
    // newline, \q is no known escape, a value comes before any key, A and a are the same key, or
    // the hex data has three digits where bytes need pairs.
    const std::vector<BrokenHive> cases = {
        {"not a hive", "hello\n"},
        {"cut short", "QuillonHive 1\nK\tA\nS\tv\tx"},
        {"bad escape", "QuillonHive 1\nK\tA\nS\tv\t\\q\n"},
        {"value before key", "QuillonHive 1\nS\tv\tx\n"},
        {"key twice", "QuillonHive 1\nK\tA\nK\ta\n"},
        {"odd hex", "QuillonHive 1\nK\tA\nV\t3\tv\tabc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty folder: a file kept aside by the case before would spoil the
        // count of one further down.
        std::filesystem::remove_all(root() / "config");
        apptest::writeFile(hivePath(), c.content);

        notices.clear();
        ::testing::internal::CaptureStderr();
        std::string text;
        // To the caller a damaged hive looks like an empty one, so the answer is NotFound and not
        // Failed; the damage is told only through the notice.
        EXPECT_EQ(hive().queryString("A", "v", &text), RegStatus::NotFound);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the library never prints";
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(hivePath()), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("kept as"), std::string::npos) << notices[0];

        // The old content is still there, under another name; the hive works again.
        std::vector<std::filesystem::path> aside;
        // Only the start of the new name is fixed, so the folder is searched for it.
        for (const auto& e : std::filesystem::directory_iterator(root() / "config"))
            if (e.path().filename().string().starts_with("hive.broken-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(apptest::readFile(aside[0]), c.content);
        EXPECT_EQ(hive().setString("A", "v", "new"), RegStatus::Ok);
        EXPECT_EQ(hive().queryString("A", "v", &text), RegStatus::Ok);
    }
}

TEST(HiveFormat, SerialisingAParsedTreeGivesTheSameTree) {
    // Fields are separated by tabs and a K line spells out the whole path from the root, so K
    // alone is the root itself. An S line with an empty name holds the default value. V lines give
    // type, name and data in hex: 6869 is the two bytes of "hi".
    const std::string text =
        "QuillonHive 1\n"
        "K\n"
        "S\troot value\t1\n"
        "K\tSoftware\tQuillon\n"
        "S\t\tdefault\n"
        "V\t4\tcount\t01000000\n"
        "V\t1\tas string\t6869\n"
        "K\tSoftware\tQuillon\tempty key\n";
    platform::HiveParseError error;
    auto tree = platform::parseHiveText(text, &error);
    ASSERT_TRUE(tree) << error.line << ": " << error.reason;
    EXPECT_EQ(tree->find("Software\\Quillon")->value("as string")->data, "hi");
    auto again = platform::parseHiveText(platform::serializeHive(*tree), &error);
    ASSERT_TRUE(again);
    // The trees are compared and not the texts, which leaves the writer free to spell a value
    // differently from the input, for example the type 1 value given here in hex.
    EXPECT_TRUE(*again == *tree);
    // A key without values must be written too, or it would vanish at the next save.
    EXPECT_NE(again->find("Software\\Quillon\\empty key"), nullptr);
}

#ifndef _WIN32  // Windows: the real registry answers (app_win32_system_test)
TEST_F(RegistryTest, LocalMachineAnswersFromTheSystem) {
    std::vector<RegValue> values;
    // The values under this key mirror the list of serial ports, in the same order: the device
    // path is the name, the COM name the data.
    ASSERT_EQ(platform::regEnumValues(RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM\\", &values),
              RegStatus::Ok);
    const auto ports = platform::listSerialPorts();
    // The loop below indexes both lists by the ports, so unequal sizes must stop the test here. A
    // machine without ports passes with two empty lists.
    ASSERT_EQ(values.size(), ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(values[i].name, ports[i].devicePath);
        EXPECT_EQ(values[i].data, ports[i].comName);
    }

    const std::string productOptions = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    std::string text;
    EXPECT_EQ(platform::regQueryString(RegRoot::LocalMachine, productOptions, "ProductType", &text),
              RegStatus::Ok);
    EXPECT_EQ(text, "WinNT");
    // This setting takes away the whole key, not just its ProductType value, so even opening it
    // fails.
    setCompatibility("NT4-no-product-type");
    EXPECT_EQ(platform::regOpenKey(RegRoot::LocalMachine, productOptions), RegStatus::NotFound);

    // A key that is merely a step on the way to a known one can be opened as well.
    EXPECT_EQ(platform::regOpenKey(RegRoot::LocalMachine, "HARDWARE"), RegStatus::Ok);
    EXPECT_EQ(platform::regOpenKey(RegRoot::LocalMachine, "SOFTWARE\\Other"), RegStatus::NotFound);
    // For the same missing key, opening says NotFound while creating says AccessDenied: changes
    // here are refused, not quietly dropped.
    EXPECT_EQ(platform::regCreateKey(RegRoot::LocalMachine, "SOFTWARE\\Other"), RegStatus::AccessDenied);
    // Nothing of HKEY_LOCAL_MACHINE lands in the user's hive.
    EXPECT_EQ(hive().openKey("HARDWARE"), RegStatus::NotFound);
}
#endif

TEST_F(RegistryTest, AnUnwritableHiveFolderIsReportedNotThrown) {
    apptest::writeFile(root() / "blocker", "a file where a folder should be");
    // The hive's parent is now a regular file, so nothing can be created below it. Unlike
    // permission bits, this stops root too.
    env_.set("QUILLON_HIVE", (root() / "blocker" / "hive").string());
    std::string text;
    EXPECT_EQ(hive().setString("A", "v", "x"), RegStatus::Failed);
    // No hive can be there, so nothing is found; the failed write said why.
    EXPECT_EQ(hive().queryString("A", "v", &text), RegStatus::NotFound);
    // Two calls but one notice: the read adds none of its own.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find((root() / "blocker" / "hive").string() + " cannot be written"),
              std::string::npos)
        << notices[0];
}

// A hive that is no regular file is refused at once with what it is, and is left
// where it is.
TEST_F(RegistryTest, AHiveThatIsNoFileIsNamedWithWhatItIs) {
    // make puts something other than a regular file at the given path; reason is the text by which
    // the notice must name it.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"folder", [](const std::string& p) { std::filesystem::create_directories(p); },
         "it is a folder"},
#ifndef _WIN32
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "named pipe"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root() / "config");
        // The parent folder must be there first, since mkfifo does not create it.
        std::filesystem::create_directories(root() / "config");
        c.make(hivePath());
        notices.clear();
        std::string text;
        // Opening a pipe for reading normally waits for a writer, so code that opened the hive
        // before looking at what it is would hang here. The answer is Failed, where a damaged file
        // gives NotFound, because nothing is moved aside and no fresh hive is begun.
        EXPECT_EQ(hive().queryString("A", "v", &text), RegStatus::Failed);
        EXPECT_EQ(hive().setString("A", "v", "x"), RegStatus::Failed);
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices[0].find(hivePath() + " cannot be read: "), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find(c.reason), std::string::npos) << notices[0];
        // The read and the write both fail for the same reason, yet the program hears of it once.
        EXPECT_EQ(notices.size(), 1u) << "the same notice is given once: " << allNotices();
        EXPECT_TRUE(std::filesystem::exists(hivePath()));
    }
}

// A hive whose folder may not be written (its lock cannot be made) still answers
// every read; a change fails with the hive's path and the reason.  (A folder stands
// where the lock would be made, so that the test holds for root as well.)
TEST_F(RegistryTest, AHiveThatCannotBeWrittenIsStillRead) {
    // This write happens while the lock can still be made, so that there is a hive to read. Any
    // lock file it left is removed next to make room for the folder.
    ASSERT_EQ(hive().setString("Software\\Texts", "UpgradeList1", "Hello"), RegStatus::Ok);
    std::filesystem::remove(hivePath() + ".lock");
    std::filesystem::create_directories(hivePath() + ".lock");

    std::string text;
    EXPECT_EQ(hive().queryString("Software\\Texts", "UpgradeList1", &text), RegStatus::Ok);
    EXPECT_EQ(text, "Hello");
    // The key exists already, so this call has nothing to save and succeeds without the lock; with
    // a new key it would need to write.
    EXPECT_EQ(hive().createKeyAndQueryString("Software\\Texts", "UpgradeList1", &text), RegStatus::Ok);
    EXPECT_TRUE(notices.empty()) << allNotices();

    std::string problem;
    // The callback's own result does not decide the outcome: the change cannot be saved, so
    // update() returns Failed and gives the reason through problem. The same text goes out as the
    // single notice.
    EXPECT_EQ(hive().update([](platform::RegTree& t) { return t.findOrCreate("New", nullptr) != nullptr; },
                            &problem),
              RegStatus::Failed);
    EXPECT_NE(problem.find(hivePath() + " cannot be written: its lock"), std::string::npos) << problem;
    EXPECT_EQ(notices, std::vector<std::string>{problem});
    // The refused change must leave no trace for later reads.
    EXPECT_EQ(hive().openKey("New"), RegStatus::NotFound);
}

TEST_F(RegistryTest, TheHivePathFollowsTheEnvironment) {
    EXPECT_EQ(platform::Hive::defaultPath(), hivePath());
    // QUILLON_HIVE names the hive file itself and comes before every other rule, so it has to go
    // before the defaults can be seen.
    env_.unset("QUILLON_HIVE");
#ifdef _WIN32
    // The user's roaming application data.
    const std::string path = platform::Hive::defaultPath();
    // The folder differs from user to user, so only the end of the path and the presence of a
    // drive are checked.
    EXPECT_TRUE(path.ends_with("\\Quillon\\hive")) << path;
    EXPECT_NE(path.find(":\\"), std::string::npos) << path;
#else
    // XDG_CONFIG_HOME names a base folder, not the file: quillon/hive is added to it.
    env_.set("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(platform::Hive::defaultPath(), "/cfg/quillon/hive");
    env_.set("XDG_CONFIG_HOME", "relative");  // ignored, as the base-directory rules ask
    // HOME gets a fixed value so that the expected path can be written out in full.
    env_.set("HOME", "/home/someone");
    EXPECT_EQ(platform::Hive::defaultPath(), "/home/someone/.config/quillon/hive");
    // A missing XDG_CONFIG_HOME must lead to the same place as an unusable one: .config under
    // HOME.
    env_.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::Hive::defaultPath(), "/home/someone/.config/quillon/hive");
#endif
}

}  // namespace
