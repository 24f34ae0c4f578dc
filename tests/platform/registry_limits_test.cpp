// How deep and how long keys may be: a registry file beyond the limits is refused
// whole with its line, a hive beyond them is kept aside, and trees of any depth are
// copied, compared, written and freed without recursion.
#include "tests/app/app_test_support.h"

#include "platform/registry/reg_import.h"
#include "platform/registry/registry_hive_format.h"
#include "platform/registry/registry_tree.h"

using platform::RegImportStatus;
using platform::RegStatus;

namespace {

// A backslash-separated path of `depth` names, each `name`.
std::string deepPath(size_t depth, const std::string& name = "k") {
    std::string path;
    for (size_t i = 0; i < depth; ++i) path += (i ? "\\" : "") + name;
    return path;
}

class RegistryLimitsTest : public apptest::RegistryNoticesTest {
protected:
    RegImportStatus import(const std::string& keyPath, platform::RegFileError* error) {
        const auto file = root() / "in.reg";
        apptest::writeFile(file, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + keyPath + "]\r\n\"v\"=\"x\"\r\n");
        return platform::importRegistryFile(file.string(), error);
    }
};

TEST_F(RegistryLimitsTest, ARegistryFileBeyondTheLimitsIsRefusedWholeWithItsLine) {
    const std::string longName(256, 'n');
    const std::string longUtf8Name = std::string(128, 'a') + [] {
        std::string s;
        for (int i = 0; i < 128; ++i) s += "\xc3\xa9";  // one character, two bytes
        return s;
    }();
    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"512 levels", deepPath(512), ""},
        {"513 levels", deepPath(513), "deeper than 512 levels"},
        {"100 000 levels", deepPath(100000), "deeper than 512 levels"},
        {"name of 255 characters", std::string(255, 'n'), ""},
        {"name of 256 characters", "Software\\" + longName, "key name longer than 255"},
        {"255 characters in UTF-8", std::string(127, 'a') + longUtf8Name.substr(128), ""},
        {"256 characters in UTF-8", longUtf8Name, "key name longer than 255"},
        {"path of 4095 characters", deepPath(16, std::string(255, 'p')), ""},
        {"path of 4097 characters", deepPath(16, std::string(255, 'p')) + "\\q",
         "key path longer than 4096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // Files within the limits go to the real registry there, where the test's
        // own key above them would take the deepest past 512 levels.
        if (*c.reason == '\0') continue;
#endif
        std::filesystem::remove_all(root() / "config");
        platform::RegFileError error;
        const RegImportStatus status = import(c.path, &error);
        if (*c.reason == '\0') {
            EXPECT_EQ(status, RegImportStatus::Ok) << error.reason;
            std::string text;
            EXPECT_EQ(hive().queryString(c.path, "v", &text), RegStatus::Ok);
            continue;
        }
        EXPECT_EQ(status, RegImportStatus::NotRegistryFile);
        EXPECT_EQ(error.line, 3u);
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
#ifdef _WIN32
        const std::string top = c.path.substr(0, c.path.find('\\'));
        EXPECT_EQ(platform::regOpenKey(platform::RegRoot::CurrentUser, top), RegStatus::NotFound)
            << "nothing of the file was applied";
#else
        EXPECT_FALSE(std::filesystem::exists(hivePath())) << "nothing of the file was applied";
#endif
    }
}

// The registry refuses a value name beyond 16383 UTF-16 units; the file is refused
// whole before anything is applied, rather than the registry stopping it half way.
TEST_F(RegistryLimitsTest, AValueNameBeyondTheRegistrysLimitRefusesTheFileWhole) {
    const struct {
        const char* what;
        std::string name;
        bool accepted;
    } cases[] = {
        {"16383 characters", std::string(16383, 'n'), true},
        {"16384 characters", std::string(16384, 'n'), false},
        {"16382 and one beyond U+FFFF", std::string(16382, 'n') + "\xf0\x9f\x98\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::regDeleteKey(platform::RegRoot::CurrentUser, "Software\\Test");
        const auto file = root() / "names.reg";
        apptest::writeFile(file, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n"
                                 "\"first\"=\"x\"\r\n\"" + c.name + "\"=\"y\"\r\n");
        platform::RegFileError error;
        const RegImportStatus status = platform::importRegistryFile(file.string(), &error);
        if (c.accepted) {
            EXPECT_EQ(status, RegImportStatus::Ok) << error.reason;
            EXPECT_EQ(userString("Software\\Test", c.name), "y");
            continue;
        }
        EXPECT_EQ(status, RegImportStatus::NotRegistryFile);
        EXPECT_EQ(error.line, 4u);
        EXPECT_NE(error.reason.find("value name longer than 16383"), std::string::npos) << error.reason;
        EXPECT_EQ(platform::regOpenKey(platform::RegRoot::CurrentUser, "Software\\Test"),
                  RegStatus::NotFound);
    }
}

TEST_F(RegistryLimitsTest, KeysBeyondTheLimitsAreNotCreatedThroughTheHive) {
    auto h = hive();
    EXPECT_EQ(h.createKey(deepPath(513)), RegStatus::BadKeyPath);
    EXPECT_EQ(h.setString(deepPath(1000), "v", "x"), RegStatus::BadKeyPath);
    std::string text;
    EXPECT_EQ(h.createKeyAndQueryString("A\\" + std::string(300, 'n'), "v", &text), RegStatus::BadKeyPath);
    EXPECT_EQ(h.openKey("k"), RegStatus::NotFound);
    EXPECT_EQ(h.createKey(deepPath(512)), RegStatus::Ok);
}

TEST_F(RegistryLimitsTest, AHiveBeyondTheLimitsIsKeptAsideLikeAnyUnreadableHive) {
    const struct {
        const char* what;
        std::string keyLine;
    } cases[] = {
        {"513 levels", "K" + [] {
             std::string s;
             for (int i = 0; i < 513; ++i) s += "\tk";
             return s;
         }()},
        {"a name of 256 characters", "K\t" + std::string(256, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root() / "config");
        const std::string content = "QuillonHive 1\n" + c.keyLine + "\nS\tv\tx\n";
        apptest::writeFile(hivePath(), content);
        notices.clear();
        EXPECT_EQ(hive().openKey("k"), RegStatus::NotFound);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("line 2"), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("kept as"), std::string::npos) << notices[0];
        EXPECT_FALSE(std::filesystem::exists(hivePath()));
        EXPECT_EQ(hive().setString("A", "v", "works again"), RegStatus::Ok);
    }
}

// The tree itself takes any depth (the limits are the hive's and the import's): a
// tree far deeper than a stack could follow is copied, compared and freed.
TEST(RegistryTree, ATreeOfAnyDepthIsCopiedComparedAndFreedWithoutRecursion) {
    constexpr int kDepth = 200000;
    auto tree = std::make_unique<platform::RegTree>();
    platform::RegKeyNode* node = &tree->root();
    for (int i = 0; i < kDepth; ++i) node = &node->childOrCreate("k", nullptr);
    node->setValue(platform::RegValue{"v", platform::kRegSz, "deep"});

    auto copy = std::make_unique<platform::RegTree>(*tree);
    EXPECT_TRUE(*copy == *tree);
    node->setValue(platform::RegValue{"v", platform::kRegSz, "changed"});
    EXPECT_FALSE(*copy == *tree) << "the deepest key is compared too";
    tree.reset();
    copy.reset();
}

// A tree at the depth limit, with siblings on the way, is written and read back as
// it was.
TEST(RegistryTree, ATreeAtTheDepthLimitRoundTripsThroughTheHiveFile) {
    platform::RegTree tree;
    platform::RegKeyNode* node = &tree.root();
    for (size_t i = 0; i < platform::kMaxKeyDepth; ++i) {
        node->childOrCreate("side" + std::to_string(i), nullptr)
            .setValue(platform::RegValue{"at", platform::kRegSz, std::to_string(i)});
        node = &node->childOrCreate("k", nullptr);
    }
    node->setValue(platform::RegValue{"v", platform::kRegSz, "deep"});
    platform::HiveParseError error;
    const auto again = platform::parseHiveText(platform::serializeHive(tree), &error);
    ASSERT_TRUE(again) << error.line << ": " << error.reason;
    EXPECT_TRUE(*again == tree);
}

}  // namespace
