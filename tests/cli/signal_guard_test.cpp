// A run that a signal ends on its own (SignalGuard's _exit) releases the exclusive
// mode of the port it holds, as a close would: on a pseudo-terminal the mode would
// otherwise outlive the process and refuse every later opener but root.
#include "cli/signal_guard.h"

#include "platform/comm.h"
#include "tests/platform/pseudo_terminal.h"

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
        platform::test::PseudoTerminal pty;
        const int watcher = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watcher, 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::CommFailure failure;
            auto device = platform::openCommDevice(pty.slavePath(), &failure);
            std::atomic<int> stop{0};
            cli::SignalGuard guard(stop, kEndedBySignal, "stopped\n");
            if (inWindow) guard.EnterWindow("aborted\n");
            const char state = device && ExclusiveFlag(watcher) == 1 ? 'x' : '-';
            (void)!::write(ready[1], &state, 1);
            for (int i = 0; i < 1000; ++i) ::usleep(10'000);  // the signal ends this
            ::_exit(99);
        }
        ::close(ready[1]);
        char state = 0;
        EXPECT_EQ(::read(ready[0], &state, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(state, 'x') << "the child holds the port in exclusive mode";
        ::kill(child, SIGINT);
        if (inWindow) {
            ::usleep(50'000);  // the first one only asks the run to stop
            ::kill(child, SIGTERM);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kEndedBySignal) << status;
        EXPECT_EQ(ExclusiveFlag(watcher), 0) << "the exclusive mode outlived the run";
        ::close(watcher);
    }
}

}  // namespace
