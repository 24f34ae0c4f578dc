// Carries calls from other threads out on the user-interface thread and waits for
// them, as a window message sent from a worker thread is: the worker's changes to
// the window happen on the window's thread, one after another in the order they
// were made, and the worker goes on only when its change is done.  A call made on
// the user-interface thread itself runs at once (it would otherwise wait for
// itself).
//
// The calls wait in a queue of their own, which the event loop empties when it
// gets to it, and which WaitForCallerThreadsToEnd empties directly: joining a
// worker from the user-interface thread would hang while the worker still has a
// call to make, so the window first carries out the worker's calls until the
// worker has ended, without running the event loop (no user input, no other
// handler gets in between).
//
// Shutdown drops the calls still waiting and refuses new ones, so that a window
// being destroyed never waits for a worker that waits for the window: the dropped
// callers return false with nothing done.
//
// Thread safety: construct, Shutdown, WaitForCallerThreadsToEnd and destroy on the
// user-interface thread; Run from any thread.
#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace dialog {

class UiThreadCall {
public:
    // Calls are carried out on the thread that constructs the object.
    UiThreadCall();
    ~UiThreadCall();
    UiThreadCall(const UiThreadCall&) = delete;
    UiThreadCall& operator=(const UiThreadCall&) = delete;

    // Runs `fn` on the user-interface thread and returns when it has run.  False
    // when it did not run: after Shutdown, or dropped by it.
    bool Run(std::function<void()> fn);

    // A call with a result; `fallback` when it did not run.
    template <class R>
    R Get(const std::function<R()>& fn, R fallback) {
        R result = std::move(fallback);
        Run([&] { result = fn(); });
        return result;
    }

    // Carries out the queued calls until every other thread that has called Run
    // has ended.
    void WaitForCallerThreadsToEnd();

    void Shutdown();

    struct State;  // shared with the threads that call Run

private:
    // Runs the queued calls, in order.
    void Drain();

    QThread* uiThread_;
    std::shared_ptr<State> state_;
    // Receives the event-loop requests to drain the queue; destroyed by Shutdown.
    std::unique_ptr<QObject> receiver_;
};

}  // namespace dialog
