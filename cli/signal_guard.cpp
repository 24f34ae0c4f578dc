// The signal window of quillon-upgrade (see signal_guard.h).
#include "cli/signal_guard.h"

#include "platform/posix_exclusive.h"

#include <pthread.h>
#include <unistd.h>

#include <ctime>

namespace cli {

namespace {
constexpr long kWatchSliceNs = 50'000'000;  // how often the watcher looks at done_

void WriteAll(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}
}  // namespace

SignalGuard::SignalGuard(std::atomic<int>& stop, int exitStatus, std::string beforeWindowMessage)
    : SignalGuard([&stop] { stop = 1; }, exitStatus,
                  [text = std::move(beforeWindowMessage)] { return text; }) {}

SignalGuard::SignalGuard(std::function<void()> stop, int exitStatus, Message beforeWindowMessage)
    : stop_(std::move(stop)), exitStatus_(exitStatus), before_(std::move(beforeWindowMessage)) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set_, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
    watcher_ = std::thread([this] { Watch(); });
}

SignalGuard::~SignalGuard() {
    done_ = true;
    watcher_.join();
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

void SignalGuard::EnterWindow(std::string abortMessage) {
    EnterWindow([text = std::move(abortMessage)] { return text; });
}

void SignalGuard::EnterWindow(Message abortMessage) {
    std::lock_guard lock(mutex_);
    abort_ = std::move(abortMessage);
    inWindow_ = true;
}

void SignalGuard::Watch() {
    while (!done_.load()) {
        const timespec slice{0, kWatchSliceNs};
        const int signal = sigtimedwait(&set_, nullptr, &slice);
        if (signal > 0) Handle(signal);
    }
}

void SignalGuard::Handle(int) {
    // Holding the lock to the end: a worker about to enter the window waits here, so
    // a run that is ended before the window never starts erasing.
    std::lock_guard lock(mutex_);
    if (!inWindow_) {
        WriteAll(before_());
        platform::releaseAllExclusive();  // _exit runs no destructor that would
        ::_exit(exitStatus_);
    }
    if (signals_.fetch_add(1) > 0) {
        WriteAll(abort_());
        platform::releaseAllExclusive();
        ::_exit(exitStatus_);
    }
    stop_();
    WriteAll("quillon-upgrade: signal received: stopping at the next safe point "
             "(a second signal stops at once)\n");
}

}  // namespace cli
