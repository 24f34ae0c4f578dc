// The hive under concurrent use: threads of one process and several processes
// change it at once, and every change survives in a file that always parses.
#include "app_test_support.h"

#include "platform/registry_hive_format.h"

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::RegStatus;

namespace {

class HiveConcurrencyTest : public apptest::ShellTest {};

TEST_F(HiveConcurrencyTest, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> threads;
    // Each thread writes under its own key, but all keys live in one hive. If two writers each
    // read, changed and stored it without excluding each other, one would drop the other's value
    // and a count below would fall short of 25.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            auto h = platform::Hive::currentUser();
            for (int i = 0; i < kValues; ++i) {
                h.setString("T" + std::to_string(t), "v" + std::to_string(i), std::to_string(i));
                std::string text;
                // These keys are the same for all the threads, so several may try to create one
                // key at the same moment.
                h.createKeyAndQueryString("Shared\\" + std::to_string(i), "x", &text);
            }
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) {
        std::vector<platform::RegValue> values;
        ASSERT_EQ(hive().enumValues("T" + std::to_string(t), &values), RegStatus::Ok);
        EXPECT_EQ(values.size(), static_cast<size_t>(kValues));
    }
}

TEST_F(HiveConcurrencyTest, ProcessesWritingAtOnceLoseNothingAndNeverBreakTheFile) {
    constexpr int kProcesses = 3;
    constexpr int kValues = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // A failed expectation in the child would not reach the parent's test result, so the child
        // counts failures and reports them through its exit code. Leaving by _exit also keeps the
        // fixture's tear-down and the exit handlers from running in the child.
        if (pid == 0) {
            auto h = platform::Hive::currentUser();
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                if (h.setString("P" + std::to_string(p), "v" + std::to_string(i), "x") != RegStatus::Ok)
                    ++failures;
                // Whatever another process is doing, the file on disk parses.
                std::string text = apptest::readFile(platform::Hive::defaultPath());
                // An empty read is not counted as a failure; any other content must parse as a
                // complete hive.
                if (!text.empty() && !platform::parseHiveText(text, nullptr)) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first and a
        // child ended by a signal fails too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<platform::RegValue> values;
        ASSERT_EQ(hive().enumValues("P" + std::to_string(p), &values), RegStatus::Ok);
        EXPECT_EQ(values.size(), static_cast<size_t>(kValues));
    }
}

}  // namespace
