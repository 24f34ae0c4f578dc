// Stop requests on Windows: a console control handler, which the system calls on a
// thread of its own for each Ctrl-C, Ctrl-Break or closing of the console window.
#include "platform/system/stop_request.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {
// Windows ends a program about five seconds after a close event reached it; the
// handler gives the run most of that to reach its safe point.
constexpr auto kCloseGrace = std::chrono::milliseconds(4500);
}  // namespace

struct StopRequestWatch::State {
    std::function<void()> onRequest;
    std::mutex handling;  // one request at a time, as the signals come on POSIX
    std::mutex endMutex;
    std::condition_variable endChanged;
    bool ended = false;
};

namespace {

std::mutex gActiveMutex;
std::shared_ptr<StopRequestWatch::State> gActive;

BOOL WINAPI onConsoleControl(DWORD event) {
    std::shared_ptr<StopRequestWatch::State> state;
    {
        std::lock_guard lock(gActiveMutex);
        state = gActive;
    }
    if (!state) return FALSE;  // the next handler: the default ends the program
    {
        std::lock_guard one(state->handling);
        state->onRequest();
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning lets Windows end the program now: wait for the run instead.
        std::unique_lock lock(state->endMutex);
        state->endChanged.wait_for(lock, kCloseGrace, [&] { return state->ended; });
    }
    return TRUE;
}

}  // namespace

StopRequestWatch::StopRequestWatch(std::function<void()> onRequest)
    : state_(std::make_shared<State>()) {
    state_->onRequest = std::move(onRequest);
    {
        std::lock_guard lock(gActiveMutex);
        gActive = state_;
    }
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopRequestWatch::~StopRequestWatch() {
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    {
        std::lock_guard lock(gActiveMutex);
        if (gActive == state_) gActive.reset();
    }
    std::lock_guard lock(state_->endMutex);
    state_->ended = true;
    state_->endChanged.notify_all();
}

void requestStopOfThisProcess() {
    std::thread([] {
        if (!onConsoleControl(CTRL_C_EVENT)) std::_Exit(STATUS_CONTROL_C_EXIT);
    }).detach();
}

void endProgramNow(int status) noexcept {
    // The handles of our ports close with the process: nothing else to give back.
    std::_Exit(status);
}

}  // namespace platform
