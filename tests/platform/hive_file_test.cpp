// The hive's lock and temporary files on POSIX are never reached through what is
// planted at their names: a symbolic link at "<hive>.tmp" is replaced, not followed
// (its target keeps its bytes, the hive becomes a regular file), and a link or FIFO
// at "<hive>.lock" refuses writing with the reason instead of creating or locking
// something elsewhere.
#include "platform/registry/hive_file.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HiveFileTest : public ::testing::Test {
protected:
    test_support::TempDir dir_{"hive"};
    const fs::path hive_ = dir_.path() / "config" / "hive";
    const fs::path elsewhere_ = dir_.path() / "elsewhere";
};

TEST_F(HiveFileTest, LinkAtTheTemporaryNameIsReplacedNotFollowed) {
    fs::create_directories(hive_.parent_path());
    std::ofstream(hive_) << "old hive\n";
    std::ofstream(elsewhere_) << "someone else's file\n";
    fs::create_symlink(elsewhere_, hive_.string() + ".tmp");
    std::string reason;
    ASSERT_TRUE(platform::replaceFileAtomically(hive_.string(), "new hive\n", &reason)) << reason;
    EXPECT_EQ(Contents(elsewhere_), "someone else's file\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(hive_))) << "the hive became a link";
    EXPECT_EQ(Contents(hive_), "new hive\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(hive_.string() + ".tmp")));
}

TEST_F(HiveFileTest, LockFileThatIsNoPlainFileRefusesWritingAndCreatesNothingElsewhere) {
    struct Case {
        const char* what;
        void (*plant)(const fs::path& lock, const fs::path& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"dangling link", [](const fs::path& lock, const fs::path& to) { fs::create_symlink(to, lock); },
         "symbolic link"},
        {"link to a file",
         [](const fs::path& lock, const fs::path& to) {
             std::ofstream(to) << "x";
             fs::create_symlink(to, lock);
         },
         "symbolic link"},
        {"FIFO", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0600); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path() / "config");
        fs::remove(elsewhere_);
        fs::create_directories(hive_.parent_path());
        const fs::path lock = hive_.string() + ".lock";
        c.plant(lock, elsewhere_);
        const bool elsewhereWas = fs::exists(elsewhere_);
        const platform::HiveLock taken = platform::HiveLock::take(hive_.string());
        EXPECT_NE(taken.writeRefusal().find(c.reason), std::string::npos) << taken.writeRefusal();
        EXPECT_EQ(fs::exists(elsewhere_), elsewhereWas) << "a file was made through the link";
    }
}

TEST_F(HiveFileTest, PlainLockAndWriteStillWork) {
    for (int round = 0; round < 2; ++round) {  // the second finds the lock file there
        const platform::HiveLock taken = platform::HiveLock::take(hive_.string());
        EXPECT_EQ(taken.failure(), "");
        EXPECT_EQ(taken.writeRefusal(), "");
        std::string reason;
        EXPECT_TRUE(platform::replaceFileAtomically(hive_.string(), "round " + std::to_string(round), &reason))
            << reason;
    }
    EXPECT_EQ(Contents(hive_), "round 1");
    struct stat st{};
    ASSERT_EQ(::lstat((hive_.string() + ".lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
