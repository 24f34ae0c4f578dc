// The output of quillon-upgrade's runs, one port or many, shared by their threads:
//   - Lines: one line per event.  With several ports each line is prefixed by its port
//     ("COM3: Programming ...") and endings of failures go to standard error, prefixed
//     the same way.  The progress is a line at every tenth of the pass; on a terminal
//     with one port it is a bar redrawn in place instead, with the time gone and left.
//   - Live (a terminal, several ports): one line per port (port, model, serial, bar,
//     pass or step) redrawn in place; the endings follow when every run has ended.
//   - Json (--json): one JSON object per event (docs/cli.md).
// Then, for several ports, a summary table (port, model, serial before and after,
// result, time); with --json a summary event whatever the number of ports.
//
// Quiet (-q; Lines only, JSON events are for programs and change nothing): no status
// lines, model, image, progress or notes; the problems and each run's final line
// (Message), and for several ports the count line without the table.
// Traces (-v) go to standard error as lines, prefixed like the others.
//
// Threading: every member may be called from any thread; one mutex, the command's
// (RunContext::outputLock), keeps lines whole, and the registry's notices take the
// same one.  Each command has its own, so that a command started while another one's
// line is being written (a test's hook does) never waits for it.
#pragma once

#include "cli/run_record.h"

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

enum class OutputMode { Lines, Live, Json };

// The passes of the loader over the interface: the mass erase, then the image written
// and read back, measured in bytes of the image.
enum class Pass { Erasing, Programming, Verifying };
const char* PassWord(Pass pass);

class RunOutput {
public:
    // `terminal`: standard output is a terminal (a single port's bar is redrawn in
    // place); `columns`: its width, which a live line never reaches.
    // `lock`: the command's lock of its output streams, or null for one of its own.
    RunOutput(std::ostream& out, std::ostream& err, OutputMode mode, std::vector<std::string> ports,
              bool terminal = false, std::size_t columns = 80, std::mutex* lock = nullptr,
              bool quiet = false);

    void Status(std::size_t port, const std::string& text);
    void Model(std::size_t port, const std::string& model);
    void Serial(std::size_t port, const std::string& serial);
    // The image the run writes and the SHA-256 of its bytes, before anything is erased.
    void Image(std::size_t port, const std::string& path, const std::string& sha256);
    // `bytes` of `total` done in `pass` (0 of 0 for the erase, which has no parts).
    void Progress(std::size_t port, Pass pass, long long bytes, long long total);
    // An ending in words (several lines may come at once); `error` for a failure.  A
    // warning and a run's final line are messages too: quiet shows them.
    void Message(std::size_t port, const std::string& text, bool error);
    // A line that says how the run goes on, on standard output; quiet leaves it out.
    void Note(std::size_t port, const std::string& text);
    // An exchange with the interface (port_trace.h), on standard error in every mode.
    void Trace(std::size_t port, const std::string& line);
    void Ended(std::size_t port, const RunRecord& record);
    // After every run: the endings kept back (Live) and the summary.
    void Summary(const std::vector<RunRecord>& records, int exitStatus);

private:
    using Clock = std::chrono::steady_clock;
    struct Row {
        std::string model, serial, phase;
        Pass pass = Pass::Erasing;
        bool inPass = false;
        Clock::time_point passStarted;
        int percent = -1;
        int lastTenth = -1;
        bool ended = false;
    };
    bool Several() const { return ports_.size() > 1; }
    void LinesLocked(std::ostream& to, std::size_t port, const std::string& text);
    void EndBarLocked();
    void RedrawLocked();
    std::string RowText(std::size_t port) const;
    std::string TimesLocked(const Row& r, long long bytes, long long total) const;
    void SummaryTable(const std::vector<RunRecord>& records);

    std::mutex ownLock_;
    std::mutex& lock_;
    std::ostream& out_;
    std::ostream& err_;
    const OutputMode mode_;
    const std::vector<std::string> ports_;
    std::vector<Row> rows_;
    const bool bar_;  // Lines on a terminal with one port: the progress is a bar in place
    const std::size_t columns_;
    const bool quiet_;  // Lines or Live: only problems and final lines
    std::size_t portWidth_ = 4;
    bool drawn_ = false;
    std::size_t barLength_ = 0;  // the bar drawn (Lines with bar_), 0 when none is shown
    std::vector<std::string> keptBack_;  // Live: endings shown after the live lines
};

}  // namespace cli
