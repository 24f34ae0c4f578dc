// Two programs at once: the second copy ends at once while the first shows its
// dialog, whichever build either is; and a copy that crashed leaves the name free.
#include "app_test_support.h"
#include "tests/support/child_process.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

// A started helper with a pipe to its standard input and one from its output.
class Helper {
public:
    Helper(const char* path, const char* programName) {
        started_ = child_.start([=] {
            char* argv[] = {const_cast<char*>(path), const_cast<char*>(programName), nullptr};
            ::execv(path, argv);
            return 127;
        });
    }

    // True once the helper said "modal"; the wait blocks on the pipe, bounded.
    bool waitUntilModal() { return child_.waitForOutput("modal\n", std::chrono::seconds(30)); }
    void closeInput() { child_.closeInput(); }
    // The exit code, or -signal.
    int wait() {
        const std::optional<int> status = child_.wait();
        if (!status) return -1000;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
    }
    void kill() { child_.signal(SIGKILL); }
    bool started() const { return started_; }

private:
    test_support::ChildProcess child_{test_support::ChildProcess::Stream::Piped,
                                      test_support::ChildProcess::Stream::Inherited,
                                      test_support::ChildProcess::Stream::Piped};
    bool started_ = false;
};

class SingleInstanceTest : public apptest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // AnsiUpgrade runs as on Windows 98; Upgrade as on the current system.
        platform::setProgramName("AnsiUpgrade");
        setCompatibility("98");
        platform::setProgramName("Upgrade");
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root());
    }
    void TearDown() override {
        std::filesystem::current_path(oldCwd_);
        ShellTest::TearDown();
    }
    std::filesystem::path oldCwd_;
};

struct Pair {
    const char* first;
    const char* firstName;
    const char* second;
    const char* secondName;
};

TEST_F(SingleInstanceTest, ASecondCopyEndsAtOnceWhileTheFirstRuns) {
    const std::vector<Pair> pairs = {
        {APP_HELPER_UNICODE, "Upgrade", APP_HELPER_UNICODE, "Upgrade"},
        {APP_HELPER_UNICODE, "Upgrade", APP_HELPER_ANSI, "AnsiUpgrade"},
        {APP_HELPER_ANSI, "AnsiUpgrade", APP_HELPER_UNICODE, "Upgrade"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.firstName) + " then " + p.secondName);
        Helper first(p.first, p.firstName);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.waitUntilModal());

        Helper second(p.second, p.secondName);
        second.closeInput();  // were its dialog shown, it would end at once too
        EXPECT_EQ(second.wait(), 3);

        first.closeInput();
        EXPECT_EQ(first.wait(), 0);
    }
}

TEST_F(SingleInstanceTest, ACrashedCopyLeavesTheNameFree) {
    Helper first(APP_HELPER_UNICODE, "Upgrade");
    ASSERT_TRUE(first.waitUntilModal());
    first.kill();
    EXPECT_EQ(first.wait(), -SIGKILL);

    Helper second(APP_HELPER_UNICODE, "Upgrade");
    second.closeInput();
    EXPECT_EQ(second.wait(), 0);
}

}  // namespace
