#include "cli/run_output.h"

#include "cli/json_line.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace cli {

namespace {
constexpr int kBarWidth = 10;          // in a live line of several
constexpr int kTerminalBarWidth = 30;  // the one port's bar

std::string Fit(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text + std::string(width - text.size(), ' ');
    return text.substr(0, width - 1) + "~";
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// "1:05", "1:02:03".
std::string MinutesAndSeconds(long long seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

std::string Bar(int percent, int width) {
    const int filled = percent * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}
}  // namespace

const char* PassWord(Pass pass) {
    switch (pass) {
    case Pass::Erasing: return "erasing";
    case Pass::Programming: return "programming";
    case Pass::Verifying: return "verifying";
    }
    return "";
}

RunOutput::RunOutput(std::ostream& out, std::ostream& err, OutputMode mode, std::vector<std::string> ports,
                     bool terminal, std::size_t columns, std::mutex* lock, bool quiet)
    : lock_(lock ? *lock : ownLock_), out_(out), err_(err), mode_(mode), ports_(std::move(ports)), rows_(ports_.size()),
      bar_(terminal && mode == OutputMode::Lines && ports_.size() == 1 && !quiet),
      columns_(std::max<std::size_t>(columns, 40)), quiet_(quiet && mode != OutputMode::Json) {
    for (const auto& p : ports_) portWidth_ = std::max(portWidth_, p.size());
}

void RunOutput::LinesLocked(std::ostream& to, std::size_t port, const std::string& text) {
    EndBarLocked();
    std::istringstream lines(text);
    // The wizard's own status lines may name the port already ("COM21: opening the
    // interface..."): such a line keeps its one prefix.  One port alone needs none.
    const std::string prefix = Several() ? ports_[port] + ": " : "";
    for (std::string line; std::getline(lines, line);)
        to << (line.rfind(prefix, 0) == 0 ? "" : prefix) << line << '\n';
    to << std::flush;
}

void RunOutput::EndBarLocked() {
    if (barLength_ == 0) return;
    // Spaces over the bar rather than an erase escape: a Windows console may not
    // understand escapes, and every terminal understands this.
    out_ << '\r' << std::string(barLength_, ' ') << '\r';
    barLength_ = 0;
}

// The time the pass has taken and, once a part is done, the time it still needs at
// the pace so far.
std::string RunOutput::TimesLocked(const Row& r, long long bytes, long long total) const {
    const double gone = std::chrono::duration<double>(Clock::now() - r.passStarted).count();
    std::string text = MinutesAndSeconds(static_cast<long long>(gone)) + " gone";
    if (bytes > 0 && bytes < total) {
        const double left = gone * static_cast<double>(total - bytes) / static_cast<double>(bytes);
        text += ", about " + MinutesAndSeconds(static_cast<long long>(left + 0.5)) + " left";
    }
    return text;
}

// Port, model, serial number, bar, then the step, cut to the terminal's width: a
// line that wrapped would take two rows and the redraw would miss it.
std::string RunOutput::RowText(std::size_t port) const {
    const Row& r = rows_[port];
    std::string bar(kBarWidth + 7, ' ');
    std::string step = r.phase;
    if (r.percent >= 0) {
        const std::string percent = std::to_string(r.percent) + "%";
        bar = Bar(r.percent, kBarWidth) + " " + std::string(4 - percent.size(), ' ') + percent;
        // While a pass runs the line names it before the step.
        if (!r.ended) step = std::string(PassWord(r.pass)) + (step.empty() ? "" : ": " + step);
    }
    std::string text = Fit(ports_[port], portWidth_) + "  " + Fit(r.model, 22) + "  " + Fit(r.serial, 10) +
                       "  " + bar + "  " + step;
    if (text.size() >= columns_) text.resize(columns_ - 1);
    return text;
}

// Moves up over the rows drawn before and draws them all again.
void RunOutput::RedrawLocked() {
    if (drawn_) out_ << "\033[" << rows_.size() << "A";
    for (std::size_t i = 0; i < rows_.size(); ++i) out_ << "\r\033[K" << RowText(i) << '\n';
    out_ << std::flush;
    drawn_ = true;
}

void RunOutput::Status(std::size_t port, const std::string& text) {
    if (quiet_) return;
    std::lock_guard lock(lock_);
    switch (mode_) {
    case OutputMode::Lines: LinesLocked(out_, port, text); break;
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
    if (bar_) rows_[port].percent = -1;  // the bar is drawn again below the line
}

void RunOutput::Model(std::size_t port, const std::string& model) {
    std::lock_guard lock(lock_);
    rows_[port].model = model;
    if (quiet_) return;
    switch (mode_) {
    case OutputMode::Lines:
        if (!model.empty()) LinesLocked(out_, port, "Interface: " + model);
        break;
    case OutputMode::Json:
        out_ << JsonLine().Add("event", "model").Add("port", ports_[port]).Add("model", model).Text() << '\n'
             << std::flush;
        break;
    case OutputMode::Live: RedrawLocked(); break;
    }
}

void RunOutput::Serial(std::size_t port, const std::string& serial) {
    std::lock_guard lock(lock_);
    if (rows_[port].serial == serial) return;
    rows_[port].serial = serial;
    if (mode_ == OutputMode::Json) {
        out_ << JsonLine().Add("event", "serial").Add("port", ports_[port]).Add("serial", serial).Text()
             << '\n' << std::flush;
    } else if (mode_ == OutputMode::Live) {
        RedrawLocked();
    }
}

void RunOutput::Image(std::size_t port, const std::string& path, const std::string& sha256) {
    if (quiet_) return;
    std::lock_guard lock(lock_);
    switch (mode_) {
    case OutputMode::Lines: LinesLocked(out_, port, "Image: " + path + "\nImage SHA-256: " + sha256); break;
    case OutputMode::Json:
        out_ << JsonLine().Add("event", "image").Add("port", ports_[port]).Add("image", path)
                    .Add("sha256", sha256).Text() << '\n' << std::flush;
        break;
    case OutputMode::Live:
        rows_[port].phase = "image " + path + " SHA-256 " + sha256;
        RedrawLocked();
        break;
    }
}

void RunOutput::Progress(std::size_t port, Pass pass, long long bytes, long long total) {
    if (quiet_) return;
    std::lock_guard lock(lock_);
    Row& r = rows_[port];
    if (!r.inPass || r.pass != pass) {
        r.inPass = true;
        r.pass = pass;
        r.passStarted = Clock::now();
        r.percent = -1;
        r.lastTenth = -1;
    }
    if (total <= 0) return;
    const long long done = std::clamp<long long>(bytes, 0, total);
    const int percent = static_cast<int>(done * 100 / total);
    const bool inBytes = pass != Pass::Erasing;
    if (mode_ == OutputMode::Live || bar_) {
        if (percent == r.percent) return;
        r.percent = percent;
        if (mode_ == OutputMode::Live) {
            RedrawLocked();
            return;
        }
        std::string bar = Bar(percent, kTerminalBarWidth) + " " + std::to_string(percent) + "%  " + PassWord(pass);
        if (inBytes) bar += "  " + std::to_string(done) + "/" + std::to_string(total) + " bytes";
        bar += "  " + TimesLocked(r, inBytes ? done : 0, total);
        if (bar.size() >= columns_) bar.resize(columns_ - 1);
        out_ << '\r' << bar;
        // A shorter bar than the one before leaves no characters of it behind.
        if (bar.size() < barLength_) out_ << std::string(barLength_ - bar.size(), ' ') << '\r' << bar;
        out_ << std::flush;
        barLength_ = std::max(barLength_, bar.size());
        return;
    }
    const int tenth = percent / 10;
    if (tenth == r.lastTenth) return;
    r.lastTenth = tenth;
    if (mode_ == OutputMode::Lines) {
        std::string line = "progress " + std::to_string(tenth * 10) + "% " + PassWord(pass);
        if (inBytes) line += " (" + std::to_string(done) + "/" + std::to_string(total) + " bytes)";
        LinesLocked(out_, port, line);
    } else {
        JsonLine event;
        event.Add("event", "progress").Add("port", ports_[port]).Add("percent", tenth * 10).Add("pass", PassWord(pass));
        if (inBytes) event.Add("bytes", done).Add("total_bytes", total);
        out_ << event.Text() << '\n' << std::flush;
    }
}

void RunOutput::Message(std::size_t port, const std::string& text, bool error) {
    if (text.empty()) return;
    std::lock_guard lock(lock_);
    switch (mode_) {
    case OutputMode::Lines:
        // The bar is on standard output: it is ended there before an error line.
        EndBarLocked();
        out_ << std::flush;
        LinesLocked(error ? err_ : out_, port, text);
        break;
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

void RunOutput::Note(std::size_t port, const std::string& text) {
    if (quiet_) return;
    Message(port, text, false);
}

void RunOutput::Trace(std::size_t port, const std::string& line) {
    std::lock_guard lock(lock_);
    // The bar is on standard output, and may share the terminal with the error stream.
    EndBarLocked();
    out_ << std::flush;
    LinesLocked(err_, port, line);
}

void RunOutput::Ended(std::size_t port, const RunRecord& record) {
    std::lock_guard lock(lock_);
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

void RunOutput::SummaryTable(const std::vector<RunRecord>& records) {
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

void RunOutput::Summary(const std::vector<RunRecord>& records, int exitStatus) {
    std::lock_guard lock(lock_);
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
    // One port's ending has said everything the table would.
    if (!Several()) {
        EndBarLocked();
        out_ << std::flush;
        return;
    }
    if (!quiet_) SummaryTable(records);
    out_ << succeeded << " of " << records.size() << " interfaces upgraded; exit status " << exitStatus << '\n'
         << std::flush;
}

}  // namespace cli
