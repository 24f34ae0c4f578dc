// The list of terminals in exclusive mode and the signal handler that releases them.
#include "platform/comm/posix_exclusive.h"

#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

// A fixed table of lock-free slots, so that the handler needs no lock and no memory.
// A slot holds the descriptor plus one (0 is free).  A process has a handful of ports
// open; a descriptor beyond the table keeps the plain behaviour (released on close).
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<std::atomic<int>, 32> g_slots{};

void releaseAllAndGoOn(int sig) {
    releaseAllExclusive();
    // The signal's usual course: end the process as it would have ended.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installHandlersOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kTerminationSignals) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
                (old.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction action {};
            action.sa_handler = releaseAllAndGoOn;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(sig, &action, nullptr);
        }
    });
}

}  // namespace

void releaseAllExclusive() {
    for (auto& slot : g_slots) {
        const int held = slot.load();
        if (held > 0) ::ioctl(held - 1, TIOCNXCL);
    }
}

void holdExclusive(int fd) {
    installHandlersOnce();
    for (auto& slot : g_slots) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, fd + 1)) return;
    }
}

void releaseExclusive(int fd) {
    for (auto& slot : g_slots) {
        int listed = fd + 1;
        if (slot.compare_exchange_strong(listed, 0)) return;
    }
}

}  // namespace platform
