// The signal window of quillon-upgrade (see signal_guard.h).
#include "cli/signal_guard.h"

#include "platform/system/console.h"

namespace cli {

SignalGuard::SignalGuard(std::atomic<int>& stop, int exitStatus, std::string beforeWindowMessage)
    : SignalGuard([&stop] { stop = 1; }, exitStatus,
                  [text = std::move(beforeWindowMessage)] { return text; }) {}

SignalGuard::SignalGuard(std::function<void()> stop, int exitStatus, Message beforeWindowMessage)
    : stop_(std::move(stop)), exitStatus_(exitStatus), before_(std::move(beforeWindowMessage)),
      watch_([this] { Handle(); }) {}

SignalGuard::~SignalGuard() = default;

void SignalGuard::EnterWindow(std::string abortMessage) {
    EnterWindow([text = std::move(abortMessage)] { return text; });
}

void SignalGuard::EnterWindow(Message abortMessage) {
    std::lock_guard lock(mutex_);
    abort_ = std::move(abortMessage);
    inWindow_ = true;
}

void SignalGuard::Handle() {
    // Holding the lock to the end: a worker about to enter the window waits here, so
    // a run that is ended before the window never starts erasing.
    std::lock_guard lock(mutex_);
    if (!inWindow_) {
        platform::writeStandardError(before_());
        platform::endProgramNow(exitStatus_);
    }
    if (signals_.fetch_add(1) > 0) {
        platform::writeStandardError(abort_());
        platform::endProgramNow(exitStatus_);
    }
    stop_();
    platform::writeStandardError("quillon-upgrade: signal received: stopping at the next safe point "
                                 "(a second signal stops at once)\n");
}

}  // namespace cli
