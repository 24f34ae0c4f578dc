// Calls onto the window's thread by SendMessage.
#include "dialog/win32/window_call.h"

#include <pthread.h>

namespace dialog::win {

namespace {

struct PendingCall {
    const std::function<void()>* fn;
    bool ran = false;
};

}  // namespace

void WindowCall::Attach(HWND window) {
    threadId_ = GetCurrentThreadId();
    window_ = window;
}

void WindowCall::Detach() {
    window_ = nullptr;
    threadId_ = 0;
}

bool WindowCall::Run(const std::function<void()>& fn) {
    const HWND window = window_.load();
    if (!window) return false;
    if (GetCurrentThreadId() == threadId_.load()) {
        fn();
        return true;
    }
    PendingCall call{&fn};
    // Returns at once, with nothing run, when the window is destroyed meanwhile.
    SendMessageW(window, kRunCallMessage, 0, reinterpret_cast<LPARAM>(&call));
    return call.ran;
}

void WindowCall::Dispatch(LPARAM call) {
    auto* pending = reinterpret_cast<PendingCall*>(call);
    // A call that reaches a window on its way out is dropped like one sent later.
    if (!pending || !window_.load()) return;
    (*pending->fn)();
    pending->ran = true;
}

void WaitServingCalls(std::thread& thread) {
    if (!thread.joinable()) return;
    const HANDLE handle = pthread_gethandle(thread.native_handle());
    if (handle) {
        // Each round first delivers what was sent already (a wait would not wake for
        // it), then sleeps until the thread ends or something new is sent; the
        // bounded wait covers a send that slips in between the two.
        constexpr DWORD kRecheckMs = 50;
        for (;;) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            const DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, kRecheckMs, QS_SENDMESSAGE);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
        }
    }
    thread.join();
}

}  // namespace dialog::win
