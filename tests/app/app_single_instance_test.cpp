// Two programs at once: the second copy ends at once while the first shows its
// dialog, whichever build either is; and a copy that crashed leaves the name free.
#include "app_test_support.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A started helper with a pipe to its standard input and one from its output.
class Helper {
public:
    Helper(const char* path, const char* programName) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(path), const_cast<char*>(programName), nullptr};
        if (posix_spawn(&pid_, path, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Helper() {
        closeInput();
        if (stdout_ >= 0) ::close(stdout_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // True once the helper said "modal"; the wait blocks on the pipe, bounded.
    bool waitUntilModal() {
        std::string seen;
        while (seen.find("modal\n") == std::string::npos) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return false;
            char buf[64];
            const ssize_t n = ::read(stdout_, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    // The exit code, or -signal.
    int wait() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1000;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    void kill() { ::kill(pid_, SIGKILL); }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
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
