// The user's requests to stop the program (Ctrl-C; on POSIX the signals SIGINT,
// SIGTERM, SIGHUP and SIGQUIT (Ctrl-\); on Windows Ctrl-C, Ctrl-Break and the console
// window's closing), delivered one at a time to a handler on a thread that is not
// the program's own, so the handler may take locks.
//
// While a watch lives the requests no longer end the program: each one calls the
// handler, which decides (it may end the program with endProgramNow).  One watch at
// a time per process.  On POSIX the signals are blocked in the thread that makes the
// watch and in every thread it starts afterwards, so make it before starting workers.
// Writes to a closed standard output fail instead of ending the program while a watch
// lives.
//
// When the console window closes, Windows ends the program a few seconds after the
// handler returns; the handler's thread waits for the watch's end until then, so a
// run stopped by it can still reach its safe point and say so.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class StopRequestWatch {
public:
    explicit StopRequestWatch(std::function<void()> onRequest);
    ~StopRequestWatch();
    StopRequestWatch(const StopRequestWatch&) = delete;
    StopRequestWatch& operator=(const StopRequestWatch&) = delete;

    struct State;  // the system's part

private:
    std::shared_ptr<State> state_;
};

// Makes a stop request to this process as the user's would come: on POSIX SIGINT sent
// to itself; on Windows the console control handler called for Ctrl-C on a thread of
// its own, as the system calls it.  For tests where nothing else can send one (Wine
// without a console).  Without a live watch it ends the program as Ctrl-C would.
void requestStopOfThisProcess();

// Ends the program at once with `status`, running no destructor and no exit
// handler, after giving back what the system would not (on POSIX the exclusive mode
// of the terminals we hold).
[[noreturn]] void endProgramNow(int status) noexcept;

}  // namespace platform
