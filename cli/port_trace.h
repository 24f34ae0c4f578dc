// What -v shows of a run: each exchange with the interface, on the error stream, with
// its time since the run began.  The loader's frames in hex ("+12.345 ms > 80",
// "+12.401 ms < 90"), the firmware's command lines as text ("> *IDN?"), each cut
// after a bounded length with the whole length named ("... (260 bytes)").
//
// Threading: the command channel tells its writes on the worker's thread and what it
// receives on its reader thread; the loader tells its frames on the worker's thread.
// One mutex keeps the partly received line; the output's lock keeps lines whole.
// Lifetime: outlives the session whose channels it is set on.
#pragma once

#include "cli/run_output.h"
#include "serial/comkit_types.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace cli {

// The longest part of a frame or line shown before it is cut.
inline constexpr std::size_t kTraceFrameBytes = 32;
inline constexpr std::size_t kTraceLineChars = 100;

// "80 10 24 24", cut after kTraceFrameBytes with "... (N bytes)".
std::string TraceHex(const unsigned char* bytes, std::size_t count);
// A command line without its line end, other bytes than printable ones as \xNN, cut
// after kTraceLineChars characters with "... (N bytes)".
std::string TraceText(const std::string& line);

class PortTrace {
public:
    PortTrace(RunOutput& output, std::size_t port);
    ~PortTrace();
    PortTrace(const PortTrace&) = delete;
    PortTrace& operator=(const PortTrace&) = delete;

    // For the command channel (CMySerial::traceOwner): lines of text.
    CTraceOwner* Commands() { return &commands_; }
    // For the loader client (WizardSession::m_loaderTrace): frames in hex.
    CTraceOwner* Loader() { return &loader_; }

private:
    class CommandLines : public CTraceOwner {
    public:
        explicit CommandLines(PortTrace& t) : trace_(t) {}
        void TraceBytes(bool sent, const unsigned char* bytes, std::size_t count) noexcept override;

    private:
        PortTrace& trace_;
    };
    class LoaderFrames : public CTraceOwner {
    public:
        explicit LoaderFrames(PortTrace& t) : trace_(t) {}
        void TraceBytes(bool sent, const unsigned char* bytes, std::size_t count) noexcept override;

    private:
        PortTrace& trace_;
    };
    void Show(bool sent, const std::string& what);
    void ShowReceivedLocked();

    RunOutput& output_;
    const std::size_t port_;
    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    CommandLines commands_{*this};
    LoaderFrames loader_{*this};
    std::mutex mutex_;
    std::string received_;  // a command reply's line until its end comes
};

}  // namespace cli
