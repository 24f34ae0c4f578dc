// Stop requests on POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-\) are blocked and
// taken by a watcher thread with sigtimedwait, so the handler runs as ordinary code.
// Blocked, SIGQUIT no longer reaches the handler that releases the terminals'
// exclusive mode (posix_exclusive.cpp); endProgramNow releases them instead.
#include "platform/system/stop_request.h"

#include "platform/comm/posix_exclusive.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace platform {

namespace {
constexpr long kWatchSliceNs = 50'000'000;  // how often the watcher looks at `done`
}  // namespace

struct StopRequestWatch::State {
    std::function<void()> onRequest;
    std::atomic<bool> done{false};
    sigset_t set{};
    sigset_t oldMask{};
    struct sigaction oldPipe {};
    std::thread watcher;
};

StopRequestWatch::StopRequestWatch(std::function<void()> onRequest)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.onRequest = std::move(onRequest);
    sigemptyset(&s.set);
    sigaddset(&s.set, SIGINT);
    sigaddset(&s.set, SIGTERM);
    sigaddset(&s.set, SIGHUP);
    sigaddset(&s.set, SIGQUIT);  // Ctrl-\ would end the program with a core, saying nothing
    pthread_sigmask(SIG_BLOCK, &s.set, &s.oldMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &s.oldPipe);
    s.watcher = std::thread([&s] {
        while (!s.done.load()) {
            const timespec slice{0, kWatchSliceNs};
            if (sigtimedwait(&s.set, nullptr, &slice) > 0) s.onRequest();
        }
    });
}

StopRequestWatch::~StopRequestWatch() {
    State& s = *state_;
    s.done = true;
    s.watcher.join();
    sigaction(SIGPIPE, &s.oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &s.oldMask, nullptr);
}

void requestStopOfThisProcess() { ::kill(::getpid(), SIGINT); }

void endProgramNow(int status) noexcept {
    releaseAllExclusive();  // _exit runs no destructor that would
    ::_exit(status);
}

}  // namespace platform
