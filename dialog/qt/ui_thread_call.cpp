// Blocking calls onto the user-interface thread.  A call is posted as a queued
// functor; the caller waits until the functor has been destroyed, which happens
// after it ran or when the queue drops it, so the caller can never be left waiting.
#include "dialog/qt/ui_thread_call.h"

#include <QMetaObject>

#include <condition_variable>

namespace dialog {

namespace {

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

}  // namespace

UiThreadCall::UiThreadCall() : uiThread_(QThread::currentThread()), receiver_(std::make_unique<QObject>()) {}

UiThreadCall::~UiThreadCall() { Shutdown(); }

bool UiThreadCall::Run(std::function<void()> fn) {
    if (QThread::currentThread() == uiThread_) {
        fn();
        return true;
    }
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

void UiThreadCall::Shutdown() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Destroying the receiver deletes the calls still posted to it.
    receiver_.reset();
}

}  // namespace dialog
