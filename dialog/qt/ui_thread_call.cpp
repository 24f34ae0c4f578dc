// Blocking calls onto the user-interface thread through a queue of our own.  The
// event loop is asked (one queued request per call that finds the queue empty) to
// drain it; the state is shared with the calling threads, which also keep count of
// themselves until they end.
#include "dialog/qt/ui_thread_call.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace dialog {

namespace {

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;

    void Finish(bool hasRun) {
        {
            std::lock_guard lock(mutex);
            finished = true;
            ran = hasRun;
        }
        done.notify_all();
    }
};

struct Pending {
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;
};

}  // namespace

struct UiThreadCall::State {
    std::mutex mutex;
    // Signalled when a call is queued and when a calling thread ends.
    std::condition_variable changed;
    std::deque<Pending> queue;
    bool closed = false;
    int liveCallers = 0;  // threads that called Run and have not ended
};

namespace {

// Per thread: the states it counts itself in, left when the thread ends.
struct ThreadExitNotices {
    std::vector<std::shared_ptr<UiThreadCall::State>> states;

    void Register(const std::shared_ptr<UiThreadCall::State>& state) {
        if (std::find(states.begin(), states.end(), state) != states.end()) return;
        states.push_back(state);
        std::lock_guard lock(state->mutex);
        ++state->liveCallers;
    }

    ~ThreadExitNotices() {
        for (const auto& state : states) {
            {
                std::lock_guard lock(state->mutex);
                --state->liveCallers;
            }
            state->changed.notify_all();
        }
    }
};

}  // namespace

UiThreadCall::UiThreadCall()
    : uiThread_(QThread::currentThread()),
      state_(std::make_shared<State>()),
      receiver_(std::make_unique<QObject>()) {}

UiThreadCall::~UiThreadCall() { Shutdown(); }

bool UiThreadCall::Run(std::function<void()> fn) {
    if (QThread::currentThread() == uiThread_) {
        fn();
        return true;
    }
    static thread_local ThreadExitNotices exitNotices;
    exitNotices.Register(state_);

    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return false;
        const bool wasEmpty = state_->queue.empty();
        state_->queue.push_back({std::move(fn), completion});
        // One request covers every call queued before the loop gets to it.
        if (wasEmpty) {
            QMetaObject::invokeMethod(receiver_.get(), [this] { Drain(); }, Qt::QueuedConnection);
        }
    }
    state_->changed.notify_all();

    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
    return completion->ran;
}

void UiThreadCall::Drain() {
    for (;;) {
        Pending next;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) return;
            next = std::move(state_->queue.front());
            state_->queue.pop_front();
        }
        next.fn();
        next.completion->Finish(true);
    }
}

void UiThreadCall::WaitForCallerThreadsToEnd() {
    for (;;) {
        Drain();
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->liveCallers == 0; });
        if (state_->queue.empty() && state_->liveCallers == 0) return;
    }
}

void UiThreadCall::Shutdown() {
    std::deque<Pending> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->queue);
        // Destroying the receiver drops its drain requests, which refer to this.
        receiver_.reset();
    }
    for (Pending& call : dropped) call.completion->Finish(false);
}

}  // namespace dialog
