// Blocking calls onto the user-interface thread.  A call is posted as a queued
// functor; the caller waits until the functor has been destroyed, which happens
// after it ran or when the queue drops it, so the caller can never be left waiting.
#include "dialog/qt/ui_thread_call.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <vector>

namespace dialog {

namespace {

// How often the wait for ending callers looks again; the queued calls it carries
// out meanwhile are served at once.
constexpr int kCallerPollMs = 5;

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
};

// Signals the caller when the last copy of the posted functor goes away.
struct FinishOnDestroy {
    explicit FinishOnDestroy(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
    FinishOnDestroy(const FinishOnDestroy&) = delete;
    FinishOnDestroy& operator=(const FinishOnDestroy&) = delete;
    std::shared_ptr<Completion> completion;
    ~FinishOnDestroy() {
        {
            std::lock_guard lock(completion->mutex);
            completion->finished = true;
        }
        completion->done.notify_all();
    }
};

// Per thread: the counts it is in, left when the thread ends.
struct ThreadExitNotices {
    std::vector<std::shared_ptr<UiThreadCall::CallerCount>> counts;
    ~ThreadExitNotices() {
        for (const auto& count : counts) --count->live;
    }
    void Register(const std::shared_ptr<UiThreadCall::CallerCount>& count) {
        if (std::find(counts.begin(), counts.end(), count) != counts.end()) return;
        counts.push_back(count);
        ++count->live;
    }
};

}  // namespace

UiThreadCall::UiThreadCall() : uiThread_(QThread::currentThread()), receiver_(std::make_unique<QObject>()) {}

UiThreadCall::~UiThreadCall() { Shutdown(); }

bool UiThreadCall::Run(std::function<void()> fn) {
    if (QThread::currentThread() == uiThread_) {
        fn();
        return true;
    }
    static thread_local ThreadExitNotices exitNotices;
    exitNotices.Register(callers_);
    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        auto finish = std::make_shared<FinishOnDestroy>(completion);
        QMetaObject::invokeMethod(
            receiver_.get(),
            [fn = std::move(fn), finish] {
                fn();
                std::lock_guard done(finish->completion->mutex);
                finish->completion->ran = true;
            },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
    return completion->ran;
}

void UiThreadCall::WaitForCallerThreadsToEnd() {
    if (callers_->live.load() == 0) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (callers_->live.load() == 0) loop.quit();
    });
    poll.start(kCallerPollMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void UiThreadCall::Shutdown() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Destroying the receiver deletes the calls still posted to it.
    receiver_.reset();
}

}  // namespace dialog
