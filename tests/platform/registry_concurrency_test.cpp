// The hive under concurrent use: threads of one process and several processes
// change it at once, and every change survives in a file that always parses.
#include "tests/app/app_test_support.h"

#include "platform/registry/registry_hive_format.h"
#include "tests/support/child_process.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <memory>
#include <thread>

using platform::RegStatus;

namespace {

// Both tests have the same shape: several writers each fill a key of their own, the test waits for
// all of them, then counts the values left in every key. All keys live in one hive file, so a
// writer that saved an older state over another's change would leave some count short.
class HiveConcurrencyTest : public apptest::ShellTest {};

TEST_F(HiveConcurrencyTest, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([t] {
            auto h = platform::Hive::currentUser();
            for (int i = 0; i < kValues; ++i) {
                h.setString("T" + std::to_string(t), "v" + std::to_string(i), std::to_string(i));
                std::string text;
                // Every thread also asks for the same Shared keys, so they race to create one key
                // as well as to write separate ones. The status is not checked: no value x is ever
                // set there.
                h.createKeyAndQueryString("Shared\\" + std::to_string(i), "x", &text);
            }
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) {
        std::vector<platform::RegValue> values;
        ASSERT_EQ(hive().enumValues("T" + std::to_string(t), &values), RegStatus::Ok);
        // Each thread wrote v0 to v24, 25 different names; a single lost change would leave 24.
        EXPECT_EQ(values.size(), static_cast<size_t>(kValues));
    }
}

#ifndef _WIN32  // forks; Windows: the threads above and app_win32_files_test
TEST_F(HiveConcurrencyTest, ProcessesWritingAtOnceLoseNothingAndNeverBreakTheFile) {
    constexpr int kProcesses = 3;
    constexpr int kValues = 20;
    std::vector<std::unique_ptr<test_support::ChildProcess>> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(std::make_unique<test_support::ChildProcess>());
        // The child counts its failures and hands them back as an exit code, since a failed
        // expectation inside another process would not reach this one.
        ASSERT_TRUE(children.back()->start([p] {
            auto h = platform::Hive::currentUser();
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                if (h.setString("P" + std::to_string(p), "v" + std::to_string(i), "x") != RegStatus::Ok)
                    ++failures;
                // Whatever another process is doing, the file on disk parses.
                std::string text = apptest::readFile(platform::Hive::defaultPath());
                // Empty text is not counted; anything else must parse whole, so a half-written
                // file seen between two writes is a failure.
                if (!text.empty() && !platform::parseHiveText(text, nullptr)) ++failures;
            }
            return failures == 0 ? 0 : 1;
        }));
    }
    for (const auto& child : children) {
        const std::optional<int> status = child->wait();
        // The status is the raw one the W macros take apart, so a child ended by a signal fails
        // the test just like one that returned 1.
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<platform::RegValue> values;
        ASSERT_EQ(hive().enumValues("P" + std::to_string(p), &values), RegStatus::Ok);
        EXPECT_EQ(values.size(), static_cast<size_t>(kValues));
    }
}
#endif

}  // namespace
