// A program that makes stop requests to itself while a SignalGuard lives, for the stop
// request test: `before` (the request comes before the erase window), `window-once`
// (one request in the window) or `window-twice`.
#include "cli/signal_guard.h"
#include "platform/system/stop_request.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr int kEndedByRequest = 15;

// Waits up to ten seconds for `done`.
template <typename F>
bool WaitFor(F done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::atomic<int> stop{0};
    cli::SignalGuard guard(stop, kEndedByRequest, "helper: ended before the window\n");
    if (mode != "before") guard.EnterWindow("helper: ended at once in the window\n");
    platform::requestStopOfThisProcess();
    if (mode == "before") {
        WaitFor([] { return false; });  // the request ends the program
        return 99;
    }
    if (!WaitFor([&] { return stop.load() != 0; })) return 98;
    if (mode == "window-twice") {
        platform::requestStopOfThisProcess();
        WaitFor([] { return false; });
        return 97;
    }
    std::cout << "helper: stopped at a safe point" << std::endl;
    return guard.Interrupted() ? 0 : 96;
}
