// Calls from other threads carried out on the window's thread, the way the upgrade
// worker changes the window: the caller sends the window a private message and
// waits until the window's thread has run the call (SendMessage).  A call made on
// the window's own thread runs at once.  Calls made before the window exists or
// after it has gone are dropped: nothing runs and the caller goes on.
//
// Waiting on the window's thread for another thread to end must keep answering
// sent messages, or a thread inside a call and the window would wait for each
// other: WaitServingCalls does that.
//
// Thread safety: Attach, Detach and Dispatch on the window's thread; Run from any
// thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace dialog::win {

// The private message that carries a call; lParam points to the call.
inline constexpr UINT kRunCallMessage = WM_APP + 1;

class WindowCall {
public:
    // The window whose thread runs the calls, from WM_INITDIALOG until WM_DESTROY.
    void Attach(HWND window);
    void Detach();

    // Runs `fn` on the window's thread and returns when it has run; false when it
    // was dropped.
    bool Run(const std::function<void()>& fn);

    template <class R>
    R Get(const std::function<R()>& fn, R fallback) {
        R result = std::move(fallback);
        Run([&] { result = fn(); });
        return result;
    }

    // The window procedure's part: runs the call of a kRunCallMessage.
    void Dispatch(LPARAM call);

    HWND Window() const { return window_.load(); }

private:
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
};

// Joins `thread` (when joinable), answering the messages other threads send to
// this thread's windows until it has ended.
void WaitServingCalls(std::thread& thread);

}  // namespace dialog::win
