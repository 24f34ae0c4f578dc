// The child process on Windows: CreateProcessW with anonymous pipes for the streams
// the test reads.  Anonymous pipes have no timed read, so the reads look at what is
// there (PeekNamedPipe) and pause briefly until the time is up.
#include "tests/support/child_process.h"

#include "tests/support/wide_text_win32.h"

#include <windows.h>

#include <algorithm>
#include <iostream>
#include <utility>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kReadPauseMs = 5;
constexpr DWORD kWaitLimitMs = 120'000;  // a child that never ends is ended

// Takes the handle by reference and nulls it, so closing twice does nothing and readSome sees a
// null pipe as ended.
void closeHandle(void*& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

// Reads what is there within `until` into `text`; false once the pipe ends or the
// time is up.
bool readSome(void* pipe, std::string& text, Clock::time_point until) {
    if (pipe == nullptr) return false;
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;  // ended
        if (available > 0) {
            char buffer[4096];
            DWORD got = 0;
            // Asks for no more than the peek reported, because ReadFile on an empty anonymous pipe
            // would block past the deadline.
            if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) return false;
            text.append(buffer, got);
            return true;
        }
        // The time is checked after looking into the pipe, so output already there is taken even
        // when the limit has passed.
        if (Clock::now() >= until) return false;
        ::Sleep(kReadPauseMs);
    }
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    // Plain arguments go through unchanged. An empty one needs its quotes, or it would vanish from
    // the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        // Backslashes are special to the parser only in front of a quote, so a run is counted
        // first and written once its follower is known. One backslash before a quote becomes three
        // and the quote; one before a letter stays one; one at the end becomes two, so that it
        // does not escape the closing quote.
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            q.append(backslashes * 2, L'\\');  // before the closing quote
            break;
        }
        if (*it == L'"') {
            q.append(backslashes * 2 + 1, L'\\');
        } else {
            q.append(backslashes, L'\\');
        }
        q.push_back(*it);
    }
    q.push_back(L'"');
    return q;
}

// A program named without a folder is the one beside this test program.
std::wstring programPath(const std::string& program) {
    const std::wstring wide = WideFromUtf8(program);
    if (wide.find_first_of(L"/\\:") != std::wstring::npos) return wide;
    wchar_t self[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, which erases the whole
    // text. Otherwise the separator itself is kept, ready for the name to be appended.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + wide;
}

// A pipe whose child end is inherited and whose test end is not.
bool makePipe(HANDLE& testEnd, HANDLE& childEnd, bool childWrites) {
    // Both ends are created inheritable, then the test's end is taken back. A child that inherited
    // the writing end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
    testEnd = childWrites ? read : write;
    childEnd = childWrites ? write : read;
    ::SetHandleInformation(testEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// A duplicate is made inheritable rather than the test's own handle, so the caller can close it
// like a pipe end. Null when this process has no such stream.
HANDLE inheritableCopy(DWORD which) {
    const HANDLE own = ::GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own == nullptr || own == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

}  // namespace

ChildProcess::ChildProcess(Stream out, Stream err, Stream in) : outMode_(out), errMode_(err), inMode_(in) {}

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        // A zero timeout only asks whether the child still runs. TerminateProcess returns before
        // the process is gone, hence the second wait.
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, kWaitLimitMs);
    }
    closeHandle(process_);
    closeHandle(inWrite_);
    closeHandle(outRead_);
    closeHandle(errRead_);
}

bool ChildProcess::startProgram(const std::string& program, const std::vector<std::string>& args) {
    HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
    HANDLE in = nullptr, out = nullptr, err = nullptr;
    // Once one pipe fails, the && chain skips the remaining pipes and also CreateProcessW below,
    // while the clean-up still runs.
    bool made = true;
    if (inMode_ == Stream::Piped) made = made && makePipe(in, childIn, false);
    else childIn = inheritableCopy(STD_INPUT_HANDLE);
    if (outMode_ != Stream::Inherited) made = made && makePipe(out, childOut, true);
    else childOut = inheritableCopy(STD_OUTPUT_HANDLE);
    if (errMode_ != Stream::Inherited) made = made && makePipe(err, childErr, true);
    else childErr = inheritableCopy(STD_ERROR_HANDLE);
    // Nobody reads an unread stream, not even while the child starts.
    if (outMode_ == Stream::Unread) ::CloseHandle(std::exchange(out, nullptr));
    // The exchange leaves null behind, so errRead_ is null later and reads of the stream end at
    // once.
    if (errMode_ == Stream::Unread) ::CloseHandle(std::exchange(err, nullptr));

    const std::wstring path = programPath(program);
    std::wstring commandLine = quoted(path);
    for (const auto& a : args) commandLine += L" " + quoted(WideFromUtf8(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    PROCESS_INFORMATION info{};
    std::cout.flush();
    std::cerr.flush();
    // The TRUE lets the child inherit the handles named in startup. The command line is passed
    // through data() because CreateProcessW may write into that buffer.
    const bool started = made && ::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                                  nullptr, nullptr, &startup, &info);
    // Closed whether or not the child started: as long as the test held a writing end, its reads
    // would never see the pipe break.
    for (HANDLE h : {childIn, childOut, childErr}) {
        if (h != nullptr) ::CloseHandle(h);
    }
    // Stored before the failure return, so the destructor closes these ends after a failed start
    // too.
    inWrite_ = in;
    outRead_ = out;
    errRead_ = err;
    if (!started) return false;
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (out_.find(text) == std::string::npos) {
        if (!readSome(outRead_, out_, until)) return out_.find(text) != std::string::npos;
    }
    return true;
}

void ChildProcess::readErrorToEnd(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (readSome(errRead_, err_, until)) {
    }
}

void ChildProcess::readOutputToEnd(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (readSome(outRead_, out_, until)) {
    }
}

void ChildProcess::closeOutput() { closeHandle(outRead_); }

void ChildProcess::closeInput() { closeHandle(inWrite_); }

std::optional<int> ChildProcess::wait() {
    if (process_ == nullptr) return std::nullopt;
    // A child past the limit is ended here and reported as nullopt, not with the exit code 1 it
    // was given.
    if (::WaitForSingleObject(process_, kWaitLimitMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, kWaitLimitMs);
        closeHandle(process_);
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    // With the handle gone, a second wait returns nullopt and the destructor has no process left
    // to end.
    closeHandle(process_);
    return static_cast<int>(code);
}

// Windows has no end by signal to tell apart, so the exit code from wait is already the status.
std::optional<int> ChildProcess::waitExitStatus() { return wait(); }

}  // namespace test_support
