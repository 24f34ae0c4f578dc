/*
 * Starts a child by fork, joins its standard streams to pipes where asked, and gathers what it
 * writes. startProgram is start with a body that execs, so pipes, fork and clean-up follow one
 * path. A descriptor of -1 means "no pipe", which the read helper treats as an ended stream. The
 * read methods turn their limit into one deadline and append to out_ or err_, so text adds up from
 * call to call. wait forgets the process number once the child is reaped, and the destructor and
 * signal rely on that.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second close harmless; the kernel may already have given the old number
// to another file.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what is there within `until` into `text`; false once the pipe ends or the
// time is up.
bool readSome(int fd, std::string& text, Clock::time_point until) {
    // Worked out anew on each call, so repeated reads share one deadline. Less than a full
    // millisecond rounds down to 0 and counts as time up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (fd < 0 || left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // An interrupted poll returns true with nothing added: the caller's loop comes back with the
    // time that is left.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

ChildProcess::ChildProcess(Stream out, Stream err, Stream in)
    : outMode_(out), errMode_(err), inMode_(in) {}

ChildProcess::~ChildProcess() {
    // The test for > 0 matters: kill with -1 would signal every process the test may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(inFd_);
    closeFd(outFd_);
    closeFd(errFd_);
    closeFd(toldFd_);
}

bool ChildProcess::start(const std::function<int()>& body) {
    int message[2], in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(message, O_CLOEXEC) != 0) return false;
    if (inMode_ == Stream::Piped && ::pipe2(in, O_CLOEXEC) != 0) return false;
    if (outMode_ != Stream::Inherited && ::pipe2(out, O_CLOEXEC) != 0) return false;
    if (errMode_ != Stream::Inherited && ::pipe2(err, O_CLOEXEC) != 0) return false;
    // Nobody reads an unread stream, not even for the moment after the fork.
    if (outMode_ == Stream::Unread) closeFd(out[0]);
    if (errMode_ == Stream::Unread) closeFd(err[0]);
    // What the test has buffered is not written twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        closeFd(message[0]);
        tellFd_ = message[1];
        if (in[0] >= 0) ::dup2(in[0], STDIN_FILENO);
        if (out[1] >= 0) ::dup2(out[1], STDOUT_FILENO);
        if (err[1] >= 0) ::dup2(err[1], STDERR_FILENO);
        // The dup2 copies do not carry O_CLOEXEC and survive an exec. The originals go, above all
        // in[1]: a child holding the writing end of its own input would never read its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) ::close(fd);
        }
        const int status = body();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(message[1]);
    toldFd_ = message[0];
    // The test gives up the child's ends after the fork; while it held a writing end itself, its
    // reads would never see the pipe end.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    return pid_ > 0;
}

bool ChildProcess::startProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    return start([&words] {
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. start has already returned true by then, so a missing
        // program shows up as exit status 127.
        return 127;
    });
}

void ChildProcess::tell(char byte) const { (void)!::write(tellFd_, &byte, 1); }

std::optional<char> ChildProcess::heard(std::chrono::milliseconds limit) {
    std::string said;
    const auto until = Clock::now() + limit;
    while (said.empty() && readSome(toldFd_, said, until)) {
    }
    if (said.empty()) return std::nullopt;
    return said.front();
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (out_.find(text) == std::string::npos) {
        if (!readSome(outFd_, out_, until)) return out_.find(text) != std::string::npos;
    }
    return true;
}

void ChildProcess::readErrorToEnd(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (readSome(errFd_, err_, until)) {
    }
}

void ChildProcess::readOutputToEnd(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (readSome(outFd_, out_, until)) {
    }
}

void ChildProcess::closeOutput() { closeFd(outFd_); }

void ChildProcess::closeInput() { closeFd(inFd_); }

void ChildProcess::signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait() {
    int status = 0;
    if (pid_ <= 0) return std::nullopt;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // The number may be reused once reaped, so a later signal, wait or destructor must not act on
    // it.
    pid_ = -1;
    return status;
}

std::optional<int> ChildProcess::waitExitStatus() {
    const std::optional<int> status = wait();
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

}  // namespace test_support
