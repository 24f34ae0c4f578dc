// Carries calls from other threads out on the user-interface thread and waits for
// them, as a window message sent from a worker thread is: the worker's changes to
// the window happen on the window's thread, one after another in the order they
// were made, and the worker goes on only when its change is done.  A call made on
// the user-interface thread itself runs at once (it would otherwise wait for
// itself).
//
// Shutdown drops the calls still waiting in the queue and refuses new ones, so that
// a window being destroyed never waits for a worker that waits for the window: the
// dropped callers return false with nothing done.
//
// Joining a worker from the user-interface thread would hang while the worker still
// has a call to make; WaitForCallerThreadsToEnd carries its calls out until every
// thread that ever called Run has ended, after which a join returns at once.
//
// Thread safety: construct, Shutdown and destroy on the user-interface thread; Run
// from any thread.
#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

    void Shutdown();

    // User-interface thread: runs the event loop (without user input) until every
    // other thread that has called Run has ended.
    void WaitForCallerThreadsToEnd();

    // Threads other than the user-interface thread that called Run and still run.
    struct CallerCount {
        std::atomic<int> live{0};
    };

private:
    QThread* uiThread_;
    std::shared_ptr<CallerCount> callers_ = std::make_shared<CallerCount>();
    std::mutex mutex_;
    bool closed_ = false;
    // The queue's receiver; destroying it drops the calls posted to it.
    std::unique_ptr<QObject> receiver_;
};

}  // namespace dialog
