// A second process for the tests that need one: a program started with its
// arguments, or (POSIX) a function run in a fork, whose standard output and error the
// test reads through pipes and whose standard input it closes when it asks, and
// (POSIX) a pipe on which a forked child can say one byte ("the port is open") to the
// test.  A child still running when the object ends is killed and reaped, so a
// failing test never leaves one behind.  Reads are bounded: a hung child fails a
// test, never hangs it.  child_process_posix.cpp, child_process_win32.cpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
public:
    // What becomes of one of the child's standard streams.
    enum class Stream {
        Inherited,   // the test's own
        Piped,       // read (input: written) by the test
        Unread,      // output only: a pipe whose reading end is closed before the
                     // child starts, as the output of `prog | head` once head ended
    };

    ChildProcess(Stream out = Stream::Inherited, Stream err = Stream::Inherited,
                 Stream in = Stream::Inherited);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (not the program's name) and this process's
    // environment.  Whether it started.
    bool startProgram(const std::string& program, const std::vector<std::string>& args);

#ifndef _WIN32
    // Forks; the child runs `body` and ends with _exit(its result), without the
    // test's exit handlers.  Whether the child started.
    bool start(const std::function<int()>& body);
    pid_t pid() const { return pid_; }

    // In the child: says `byte` to the test.
    void tell(char byte) const;
    // In the test: the byte the child said, or nullopt when it ended first.
    std::optional<char> heard(std::chrono::milliseconds limit = std::chrono::seconds(60));
#endif

    // Reads the child's standard output until it holds `text`; whether it did.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Reads the child's standard error until the child closes it.
    void readErrorToEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Reads the rest of the child's standard output until the child closes it.
    void readOutputToEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));
    const std::string& output() const { return out_; }
    const std::string& errorText() const { return err_; }
    // Closes the test's end of the standard output pipe, as `| head` does.
    void closeOutput();
    // Closes the child's standard input: it reads its end.
    void closeInput();

#ifndef _WIN32
    void signal(int sig) const;
#endif
    // Waits for the child's end: its wait status (WIFEXITED, ...; on Windows its exit
    // code), or nullopt when there is no child to wait for.
    std::optional<int> wait();
    // Waits for the child's end: its exit status, or nullopt when there is no child or
    // it did not end of its own (a signal ended it).
    std::optional<int> waitExitStatus();

private:
    Stream outMode_;
    Stream errMode_;
    Stream inMode_;
#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* inWrite_ = nullptr;  // the test's writing end
    void* outRead_ = nullptr;  // the test's reading ends
    void* errRead_ = nullptr;
#else
    pid_t pid_ = -1;
    int inFd_ = -1;    // the test's writing end
    int outFd_ = -1;   // the test's reading ends
    int errFd_ = -1;
    int toldFd_ = -1;  // the test's end of the message pipe
    int tellFd_ = -1;  // the child's end
#endif
    std::string out_;
    std::string err_;
};

}  // namespace test_support
