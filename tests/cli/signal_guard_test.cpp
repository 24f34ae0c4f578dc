// A run that a signal ends on its own (SignalGuard's _exit) releases the exclusive
// mode of the port it holds, as a close would: on a pseudo-terminal the mode would
// otherwise outlive the process and refuse every later opener but root.
#include "cli/signal_guard.h"

#include "platform/comm/comm.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kEndedBySignal = 15;

int ExclusiveFlag(int fd) {
    int flag = -1;
    return ::ioctl(fd, TIOCGEXCL, &flag) == 0 ? flag : -1;
}

TEST(SignalGuardTest, ASignalThatEndsTheRunReleasesThePortsExclusiveMode) {
    for (const bool inWindow : {false, true}) {
        SCOPED_TRACE(inWindow ? "second signal in the erase window" : "before the window");
        test_support::PseudoTerminal pty;
        const int watcher = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watcher, 0);
        test_support::ChildProcess child;
        ASSERT_TRUE(child.start([&] {
            platform::CommFailure failure;
            auto device = platform::openCommDevice(pty.slavePath(), &failure);
            std::atomic<int> stop{0};
            cli::SignalGuard guard(stop, kEndedBySignal, "stopped\n");
            if (inWindow) guard.EnterWindow("aborted\n");
            child.tell(device && ExclusiveFlag(watcher) == 1 ? 'x' : '-');
            for (int i = 0; i < 1000; ++i) ::usleep(10'000);  // the signal ends this
            return 99;
        }));
        const std::optional<char> state = child.heard();
        EXPECT_TRUE(state);
        EXPECT_EQ(state.value_or(0), 'x') << "the child holds the port in exclusive mode";
        child.signal(SIGINT);
        if (inWindow) {
            ::usleep(50'000);  // the first one only asks the run to stop
            child.signal(SIGTERM);
        }
        const std::optional<int> waited = child.wait();
        ASSERT_TRUE(waited);
        const int status = *waited;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kEndedBySignal) << status;
        EXPECT_EQ(ExclusiveFlag(watcher), 0) << "the exclusive mode outlived the run";
        ::close(watcher);
    }
}

// Ctrl-\ (SIGQUIT) is a stop request like the others: in the window the first one
// only asks the run to stop (the process goes on), and a second one ends it with the
// window's message and status, never with a core and nothing said.
TEST(SignalGuardTest, QuitSignalIsTakenAsTheOtherStopRequests) {
    for (const int second : {SIGQUIT, SIGINT}) {
        SCOPED_TRACE(second == SIGQUIT ? "SIGQUIT twice" : "SIGQUIT then SIGINT");
        test_support::ChildProcess child(test_support::ChildProcess::Stream::Inherited,
                                         test_support::ChildProcess::Stream::Piped);
        ASSERT_TRUE(child.start([&] {
            std::atomic<int> stop{0};
            cli::SignalGuard guard(stop, kEndedBySignal, "stopped\n");
            guard.EnterWindow("aborted at once\n");
            child.tell('w');
            for (int i = 0; i < 1000 && stop.load() == 0; ++i) ::usleep(10'000);
            child.tell(stop.load() ? 's' : '-');
            for (int i = 0; i < 1000; ++i) ::usleep(10'000);  // the second signal ends this
            return 99;
        }));
        ASSERT_EQ(child.heard().value_or(0), 'w');
        child.signal(SIGQUIT);
        EXPECT_EQ(child.heard().value_or(0), 's') << "the first signal asks the run to stop";
        child.signal(second);
        child.readErrorToEnd();
        const std::optional<int> waited = child.wait();
        ASSERT_TRUE(waited);
        EXPECT_TRUE(WIFEXITED(*waited) && WEXITSTATUS(*waited) == kEndedBySignal) << *waited;
        EXPECT_NE(child.errorText().find("stopping at the next safe point"), std::string::npos)
            << child.errorText();
        EXPECT_NE(child.errorText().find("aborted at once"), std::string::npos) << child.errorText();
    }
}

}  // namespace
