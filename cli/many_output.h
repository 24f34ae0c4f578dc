// The output of a run of many interfaces, shared by their threads:
//   - Plain (standard output is no terminal): one line per event, prefixed by the port
//     ("COM3: Programming ..."), progress at every tenth of the image;
//   - Live (a terminal): one line per port (port, model, serial, phase, progress bar)
//     redrawn in place; the endings follow when every run has ended;
//   - Json (--json): one JSON object per event (docs/cli.md).
// Then a summary table (port, model, serial before and after, result, time), or a
// summary event.  Endings and errors go to standard error in Plain mode, prefixed.
//
// Threading: every member may be called from any thread; one mutex (OutputLock())
// keeps lines whole, and the registry's notices take the same one.
#pragma once

#include "cli/run_record.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// The lock of the program's output streams while several threads write to them.
std::mutex& OutputLock();

enum class OutputMode { Plain, Live, Json };

class ManyPortsOutput {
public:
    // `columns`: the terminal's width, which a live line never reaches.
    ManyPortsOutput(std::ostream& out, std::ostream& err, OutputMode mode, std::vector<std::string> ports,
                    std::size_t columns = 80);

    void Status(std::size_t port, const std::string& text);
    void Model(std::size_t port, const std::string& model);
    void Serial(std::size_t port, const std::string& serial);
    // `percent` of the image read by the loader (programming, then the verify pass).
    void Progress(std::size_t port, int percent);
    // An ending in words (several lines may come at once); `error` for a failure.
    void Message(std::size_t port, const std::string& text, bool error);
    void Ended(std::size_t port, const RunRecord& record);
    // After every run: the endings kept back (Live) and the summary.
    void Summary(const std::vector<RunRecord>& records, int exitStatus);

private:
    struct Row {
        std::string model, serial, phase;
        int percent = -1;
        int lastTenth = -1;
        bool ended = false;
    };
    void PlainLinesLocked(std::ostream& to, std::size_t port, const std::string& text);
    void RedrawLocked();
    std::string RowText(std::size_t port) const;
    void SummaryTable(const std::vector<RunRecord>& records);

    std::ostream& out_;
    std::ostream& err_;
    const OutputMode mode_;
    const std::vector<std::string> ports_;
    std::vector<Row> rows_;
    const std::size_t columns_;
    std::size_t portWidth_ = 4;
    bool drawn_ = false;
    std::vector<std::string> keptBack_;  // Live: endings shown after the live lines
};

}  // namespace cli
