#include "journal/run_journal.h"

#include "journal/json_line.h"
#include "platform/system/durable_file.h"
#include "platform/system/file_read.h"
#include "platform/system/system.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>


namespace journal {

namespace {

// A journal larger than this is not read whole (a rewrite keeps it far smaller).
constexpr std::size_t kReadLimit = 64 * 1024 * 1024;

constexpr const char* kEnded = "ended";
constexpr const char* kSucceeded = "succeeded";

// ---- Reading one flat JSON object -------------------------------------------------

class LineReader {
public:
    explicit LineReader(std::string_view text) : t_(text) {}

    // The object's members whose values are strings or true/false; numbers and null
    // are read and passed over.  False for anything that is not one whole object.
    bool Object(std::map<std::string, std::string>& strings, std::map<std::string, bool>& flags) {
        Space();
        if (!Take('{')) return false;
        Space();
        if (Take('}')) return End();
        while (true) {
            std::string key;
            Space();
            if (!String(key)) return false;
            Space();
            if (!Take(':')) return false;
            Space();
            if (Peek() == '"') {
                std::string value;
                if (!String(value)) return false;
                strings[key] = value;
            } else if (Word("true")) {
                flags[key] = true;
            } else if (Word("false")) {
                flags[key] = false;
            } else if (!Word("null") && !Number()) {
                return false;
            }
            Space();
            if (Take('}')) return End();
            if (!Take(',')) return false;
        }
    }

private:
    char Peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    bool Take(char c) {
        if (Peek() != c || i_ >= t_.size()) return false;
        ++i_;
        return true;
    }
    void Space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r')) ++i_;
    }
    bool End() {
        Space();
        return i_ == t_.size();
    }
    bool Word(std::string_view w) {
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool Number() {
        const std::size_t from = i_;
        while (i_ < t_.size() && std::string_view("+-0123456789.eE").find(t_[i_]) != std::string_view::npos) ++i_;
        return i_ > from;
    }
    bool Hex4(unsigned& value) {
        if (i_ + 4 > t_.size()) return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    static void Utf8(unsigned cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= t_.size()) return false;
            const char e = t_[i_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!Hex4(cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00 && Word("\\u")) {
                    unsigned low = 0;
                    if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                Utf8(cp, out);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

// ---- Which runs are open ----------------------------------------------------------

bool LeftErased(const Record& last) {
    if (last.state != kEnded) return true;  // never ended: killed, or without power
    return last.erased && last.status != kSucceeded;
}

bool SameInterface(const Record& a, const Record& b) {
    return (!a.serial.empty() && a.serial == b.serial) || (!a.target.empty() && a.target == b.target);
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        // A last line without its line end was cut short by a crash: not a record.
        if (end == std::string_view::npos) break;
        lines.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The open runs by name, in the order they began.
std::vector<std::pair<std::string, OpenRun>> OpenRunsOf(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, OpenRun>> runs;  // every run seen, in order
    std::map<std::string, std::size_t> index;
    std::set<std::string> closed;
    for (const std::string& line : lines) {
        const std::optional<Record> r = ParseRecordLine(line);
        if (!r || r->run.empty()) continue;
        const auto [at, added] = index.emplace(r->run, runs.size());
        if (added) runs.push_back({r->run, OpenRun{*r, *r}});
        else runs[at->second].second.last = *r;
        // A later success on the same interface gives it its firmware and number back.
        if (r->state == kEnded && r->status == kSucceeded) {
            for (const auto& [name, run] : runs) {
                if (name != r->run && SameInterface(run.began, *r)) closed.insert(name);
            }
        }
    }
    std::vector<std::pair<std::string, OpenRun>> open;
    for (auto& [name, run] : runs) {
        if (run.began.state == "erasing" && !closed.count(name) && LeftErased(run.last))
            open.emplace_back(name, std::move(run));
    }
    return open;
}

// The threads of one process take turns here, appends and rewrites alike, as well as
// on the lock file: not every system keeps two locks of one process apart.
std::mutex& ProcessTurns() {
    static std::mutex turns;
    return turns;
}

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string ReadJournal(const std::string& path, std::string* problem) {
    const platform::FileReadResult read = platform::readRegularFile(path, kReadLimit);
    if (read.ok()) return read.content;
    if (read.error != platform::FileReadError::NotFound && problem) *problem = path + ": " + read.reason();
    return {};
}

}  // namespace

const char* ProgramVersion() { return QUILLON_VERSION; }

std::string RecordLine(const Record& r) {
    JsonLine line;
    line.Add("run", r.run).Add("time", r.time).Add("state", r.state).Add("version", r.version);
    line.Add("port", r.port).Add("target", r.target).Add("model", r.model).Add("serial", r.serial);
    line.Add("image", r.image).Add("image_sha256", r.imageSha256);
    if (r.state == kEnded) line.Add("status", r.status).AddBool("erased", r.erased);
    return line.Text();
}

std::optional<Record> ParseRecordLine(std::string_view line) {
    std::map<std::string, std::string> s;
    std::map<std::string, bool> flags;
    if (!LineReader(line).Object(s, flags)) return std::nullopt;
    Record r;
    r.run = s["run"];
    r.time = s["time"];
    r.state = s["state"];
    r.version = s["version"];
    r.port = s["port"];
    r.target = s["target"];
    r.model = s["model"];
    r.serial = s["serial"];
    r.image = s["image"];
    r.imageSha256 = s["image_sha256"];
    r.status = s["status"];
    r.erased = flags["erased"];
    return r;
}

std::vector<OpenRun> FindOpenRuns(std::string_view text) {
    std::vector<OpenRun> open;
    for (auto& [name, run] : OpenRunsOf(Lines(text))) open.push_back(std::move(run));
    return open;
}

RunJournal::RunJournal(std::string path, std::size_t sizeLimit) : path_(std::move(path)), sizeLimit_(sizeLimit) {}

std::string RunJournal::DefaultPath() {
    if (const char* set = std::getenv("QUILLON_JOURNAL"); set && *set) return set;
    const std::string state = platform::userStateFolder();
    if (state.empty()) return {};
    return Utf8Of(PathOf(state) / "quillon-upgrade" / "journal");
}

bool RunJournal::Append(const Record& record, std::string& reason) const {
    if (path_.empty()) {
        reason = "the system names no folder for it";
        return false;
    }
    const std::string folder = Utf8Of(PathOf(path_).parent_path());
    if (!folder.empty() && !platform::makeFolders(folder, reason)) return false;
    {
        // Shared with other appenders; a rewrite waits for it and is waited for.
        const std::lock_guard turn(ProcessTurns());
        const auto lock = platform::FileLock::acquire(path_ + ".lock", false, reason);
        if (!lock) return false;
        if (!platform::appendDurably(path_, RecordLine(record) + "\n", reason)) return false;
    }
    RewriteIfLarge();
    return true;
}

// Keeps the open runs and the most recent ones, each record as it was written.
void RunJournal::RewriteIfLarge() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(PathOf(path_), ec);
    if (ec || size <= sizeLimit_) return;
    std::string reason;
    const std::lock_guard turn(ProcessTurns());
    const auto lock = platform::FileLock::acquire(path_ + ".lock", true, reason);
    if (!lock) return;
    const platform::FileReadResult read = platform::readRegularFile(path_, kReadLimit);
    if (!read.ok() || read.content.size() <= sizeLimit_) return;  // another process rewrote it
    const std::vector<std::string> lines = Lines(read.content);
    std::set<std::string> keep;
    for (const auto& [name, run] : OpenRunsOf(lines)) keep.insert(name);
    // The recent runs, latest first, within half the limit: the next rewrite is
    // that far away.
    std::map<std::string, std::size_t> bytesOf;
    std::vector<std::string> order;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::optional<Record> r = ParseRecordLine(*it);
        if (!r) continue;
        if (!bytesOf.count(r->run)) order.push_back(r->run);
        bytesOf[r->run] += it->size() + 1;
    }
    std::size_t budget = sizeLimit_ / 2;
    for (std::size_t i = 0; i < order.size() && i < kRecentRunsKept; ++i) {
        if (bytesOf[order[i]] > budget) break;
        budget -= bytesOf[order[i]];
        keep.insert(order[i]);
    }
    std::string kept;
    for (const std::string& line : lines) {
        const std::optional<Record> r = ParseRecordLine(line);
        if (r && keep.count(r->run)) kept += line + "\n";
    }
    platform::replaceDurably(path_, kept, reason);
}

std::vector<OpenRun> RunJournal::OpenRuns(std::string* problem) const {
    return FindOpenRuns(ReadJournal(path_, problem));
}

std::optional<OpenRun> RunJournal::LatestOpenRunOn(const std::string& port, const std::string& target) const {
    const std::vector<OpenRun> open = OpenRuns();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const Record& r = it->began;
        if ((!port.empty() && (r.port == port || r.target == port)) ||
            (!target.empty() && (r.target == target || r.port == target)))
            return *it;
    }
    return std::nullopt;
}

std::string NewRunId() {
    static std::atomic<unsigned> counter{0};
    const long pid = platform::currentProcessId();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char text[80];
    std::snprintf(text, sizeof text, "%lld-%ld-%u", ms, pid, ++counter);
    return text;
}

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    platform::localAndUtcTime(now, local, utc);
    // The offset from the two calendars: days apart (at most one) and the clock.
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    const long offset = days * 86400L + (local.tm_hour - utc.tm_hour) * 3600L + (local.tm_min - utc.tm_min) * 60L;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::string SerialSource(const OpenRun& run) {
    return "serial number " + run.began.serial + " from the interrupted run of " + ShownTime(run.began.time) +
           " on " + run.began.port;
}

std::string ShownTime(const std::string& time) {
    if (time.size() < 16 || time[10] != 'T') return time;
    std::string shown = time.substr(0, 16);
    shown[10] = ' ';
    return shown;
}

}  // namespace journal
