#include "cli/many_output.h"

#include "cli/json_line.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace cli {

namespace {
constexpr int kBarWidth = 10;

std::string Fit(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text + std::string(width - text.size(), ' ');
    return text.substr(0, width - 1) + "~";
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}
}  // namespace

std::mutex& OutputLock() {
    static std::mutex m;
    return m;
}

ManyPortsOutput::ManyPortsOutput(std::ostream& out, std::ostream& err, OutputMode mode,
                                 std::vector<std::string> ports, std::size_t columns)
    : out_(out), err_(err), mode_(mode), ports_(std::move(ports)), rows_(ports_.size()),
      columns_(std::max<std::size_t>(columns, 40)) {
    for (const auto& p : ports_) portWidth_ = std::max(portWidth_, p.size());
}

void ManyPortsOutput::PlainLinesLocked(std::ostream& to, std::size_t port, const std::string& text) {
    std::istringstream lines(text);
    // The wizard's own status lines may name the port already ("COM21: opening the
    // interface..."): such a line keeps its one prefix.
    const std::string prefix = ports_[port] + ": ";
    for (std::string line; std::getline(lines, line);)
        to << (line.rfind(prefix, 0) == 0 ? "" : prefix) << line << '\n';
    to << std::flush;
}

// Port, model, serial number, bar, then the step, cut to the terminal's width: a
// line that wrapped would take two rows and the redraw would miss it.
std::string ManyPortsOutput::RowText(std::size_t port) const {
    const Row& r = rows_[port];
    std::string bar(kBarWidth + 7, ' ');
    if (r.percent >= 0) {
        const int filled = r.percent * kBarWidth / 100;
        const std::string percent = std::to_string(r.percent) + "%";
        bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
              std::string(4 - percent.size(), ' ') + percent;
    }
    std::string text = Fit(ports_[port], portWidth_) + "  " + Fit(r.model, 22) + "  " + Fit(r.serial, 10) +
                       "  " + bar + "  " + r.phase;
    if (text.size() >= columns_) text.resize(columns_ - 1);
    return text;
}

// Moves up over the rows drawn before and draws them all again.
void ManyPortsOutput::RedrawLocked() {
    if (drawn_) out_ << "\033[" << rows_.size() << "A";
    for (std::size_t i = 0; i < rows_.size(); ++i) out_ << "\r\033[K" << RowText(i) << '\n';
    out_ << std::flush;
    drawn_ = true;
}

void ManyPortsOutput::Status(std::size_t port, const std::string& text) {
    std::lock_guard lock(OutputLock());
    switch (mode_) {
    case OutputMode::Plain: PlainLinesLocked(out_, port, text); break;
    case OutputMode::Json:
        out_ << JsonLine().Add("event", "status").Add("port", ports_[port]).Add("text", text).Text() << '\n'
             << std::flush;
        break;
    case OutputMode::Live:
        if (text.empty()) return;
        rows_[port].phase = text;
        RedrawLocked();
        break;
    }
    rows_[port].lastTenth = -1;
}

void ManyPortsOutput::Model(std::size_t port, const std::string& model) {
    std::lock_guard lock(OutputLock());
    rows_[port].model = model;
    switch (mode_) {
    case OutputMode::Plain: PlainLinesLocked(out_, port, "Interface: " + model); break;
    case OutputMode::Json:
        out_ << JsonLine().Add("event", "model").Add("port", ports_[port]).Add("model", model).Text() << '\n'
             << std::flush;
        break;
    case OutputMode::Live: RedrawLocked(); break;
    }
}

void ManyPortsOutput::Serial(std::size_t port, const std::string& serial) {
    std::lock_guard lock(OutputLock());
    if (rows_[port].serial == serial) return;
    rows_[port].serial = serial;
    if (mode_ == OutputMode::Json) {
        out_ << JsonLine().Add("event", "serial").Add("port", ports_[port]).Add("serial", serial).Text()
             << '\n' << std::flush;
    } else if (mode_ == OutputMode::Live) {
        RedrawLocked();
    }
}

void ManyPortsOutput::Progress(std::size_t port, int percent) {
    std::lock_guard lock(OutputLock());
    Row& r = rows_[port];
    if (mode_ == OutputMode::Live) {
        if (percent == r.percent) return;
        r.percent = percent;
        RedrawLocked();
        return;
    }
    const int tenth = percent / 10;
    if (tenth == r.lastTenth) return;
    r.lastTenth = tenth;
    if (mode_ == OutputMode::Plain) {
        PlainLinesLocked(out_, port, "progress " + std::to_string(tenth * 10) + "%");
    } else {
        out_ << JsonLine().Add("event", "progress").Add("port", ports_[port]).Add("percent", tenth * 10).Text()
             << '\n' << std::flush;
    }
}

void ManyPortsOutput::Message(std::size_t port, const std::string& text, bool error) {
    if (text.empty()) return;
    std::lock_guard lock(OutputLock());
    switch (mode_) {
    case OutputMode::Plain: PlainLinesLocked(error ? err_ : out_, port, text); break;
    case OutputMode::Json: {
        std::string t = text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        out_ << JsonLine().Add("event", "message").Add("port", ports_[port]).Add("text", t)
                    .AddBool("error", error).Text() << '\n' << std::flush;
        break;
    }
    case OutputMode::Live: {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) keptBack_.push_back(ports_[port] + ": " + line);
        break;
    }
    }
}

void ManyPortsOutput::Ended(std::size_t port, const RunRecord& record) {
    std::lock_guard lock(OutputLock());
    Row& r = rows_[port];
    r.ended = true;
    if (mode_ == OutputMode::Json) {
        // The log's record, as an event.
        out_ << "{\"event\":\"end\"," << RecordJson(record).substr(1) << '\n' << std::flush;
    } else if (mode_ == OutputMode::Live) {
        r.phase = std::string(ResultWord(record.status)) + " (" + Seconds(record.seconds) + ")";
        // The loader reports the start of the image's last line, not its end.
        if (record.status == kExitSuccess) r.percent = 100;
        RedrawLocked();
    }
}

void ManyPortsOutput::SummaryTable(const std::vector<RunRecord>& records) {
    const std::vector<std::string> head = {"port", "model", "serial before", "serial after", "result", "time"};
    std::vector<std::vector<std::string>> rows;
    for (const RunRecord& r : records) {
        rows.push_back({r.port, r.model.value_or("-"), r.serialBefore.value_or("-"), r.serialAfter.value_or("-"),
                        std::string(ResultWord(r.status)) + " (" + std::to_string(r.status) + ")",
                        Seconds(r.seconds)});
    }
    std::vector<std::size_t> width(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        width[c] = head[c].size();
        for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text += c + 1 < cells.size() ? cells[c] + std::string(width[c] - cells[c].size() + 2, ' ') : cells[c];
        }
        out_ << text << '\n';
    };
    out_ << '\n';
    line(head);
    for (const auto& row : rows) line(row);
}

void ManyPortsOutput::Summary(const std::vector<RunRecord>& records, int exitStatus) {
    std::lock_guard lock(OutputLock());
    std::size_t succeeded = 0;
    for (const RunRecord& r : records) succeeded += r.status == kExitSuccess ? 1 : 0;
    if (mode_ == OutputMode::Json) {
        out_ << JsonLine().Add("event", "summary").Add("ports", static_cast<int>(records.size()))
                    .Add("succeeded", static_cast<int>(succeeded)).Add("exit_status", exitStatus).Text()
             << '\n' << std::flush;
        return;
    }
    if (!keptBack_.empty()) {
        out_ << '\n';
        for (const auto& l : keptBack_) out_ << l << '\n';
        keptBack_.clear();
    }
    SummaryTable(records);
    out_ << succeeded << " of " << records.size() << " interfaces upgraded; exit status " << exitStatus << '\n'
         << std::flush;
}

}  // namespace cli
