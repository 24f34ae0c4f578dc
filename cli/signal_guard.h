// Keeps a signal from killing quillon-upgrade while the interface is erased and not
// yet whole again.
//
// While a guard lives, the user's stop requests (SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (Ctrl-\) on POSIX, blocked in the calling thread and in every thread it starts
// afterwards; Ctrl-C, Ctrl-Break and the console's closing on Windows) are taken on a thread of their own:
//   - before the erase window: the run ends at once with the given message (nothing
//     was erased, so nothing is lost);
//   - in the window (from just before the first mass erase to the end of the run):
//     the first signal asks the worker to stop at its next block boundary, which
//     then ends with the interface's state; a second one ends the program at once
//     with the window's message.
// A closed standard output (`| head`) never ends a run while the guard lives; the
// writes fail quietly and the run goes on.  "Signal" below means any stop request.
//
// Threading: EnterWindow and the session's stop flag are used from the worker thread;
// everything else from the thread that made the guard.
#pragma once

#include "platform/system/stop_request.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace cli {

class SignalGuard {
public:
    using Message = std::function<std::string()>;

    // `stop` is set by the first signal in the window; `exitStatus` is what the
    // program ends with when a signal ends it at once.
    SignalGuard(std::atomic<int>& stop, int exitStatus, std::string beforeWindowMessage);
    // For several runs at once: `stop` asks every run to stop, and the messages are
    // worded when the signal comes, from the runs' states then.  The window begins
    // when the first run enters it.
    SignalGuard(std::function<void()> stop, int exitStatus, Message beforeWindowMessage);
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // From now on signals are deferred; `abortMessage` is written when a second
    // signal ends the program.
    void EnterWindow(std::string abortMessage);
    void EnterWindow(Message abortMessage);
    // True when a signal came in the window.
    bool Interrupted() const { return signals_.load() > 0; }

private:
    void Handle();

    std::function<void()> stop_;
    const int exitStatus_;
    Message before_;
    Message abort_;
    std::mutex mutex_;
    bool inWindow_ = false;
    std::atomic<int> signals_{0};
    platform::StopRequestWatch watch_;  // last: it calls Handle until it ends
};

}  // namespace cli
