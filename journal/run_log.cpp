#include "journal/run_log.h"

#include "platform/system/durable_file.h"
#include "platform/system/console.h"

#include <ctime>
#include <filesystem>

namespace journal {

namespace {

// Paths are UTF-8 text here, whatever the system's own encoding.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::unique_ptr<RunLog> RunLog::Open(const std::string& path, std::string& error) {
    std::string reason;
    auto file = platform::openAppendFile(path, reason);
    if (!file) {
        error = "the log " + path + " cannot be opened (" + reason + ")";
        return nullptr;
    }
    return std::unique_ptr<RunLog>(new RunLog(std::move(file), path));
}

bool RunLog::Append(const std::string& line, std::string& error) {
    // One append for the whole line: a line split over two writes could be cut by a
    // crash or interleaved with another writer's.
    std::string reason;
    switch (file_->append(line + "\n", reason)) {
    case platform::AppendResult::Written: return true;
    case platform::AppendResult::Failed:
        error = "the log " + path_ + " could not be written (" + reason + ")";
        return false;
    case platform::AppendResult::Partial:
        error = "the log " + path_ + " could not take the whole line: " + reason;
        return false;
    }
    return false;
}

std::string DefaultRunLogPath() {
    const std::string state = platform::userStateFolder();
    if (state.empty()) return {};
    return Utf8Of(PathOf(state) / "quillon-upgrade" / "runs.log");
}

bool AppendToRunLog(const std::string& path, const std::string& line, std::string& error) {
    if (path.empty()) {
        error = "the system names no folder for the run log";
        return false;
    }
    std::string reason;
    const std::string folder = Utf8Of(PathOf(path).parent_path());
    if (!folder.empty() && !platform::makeFolders(folder, reason)) {
        error = "the log " + path + " cannot be opened (" + reason + ")";
        return false;
    }
    const std::unique_ptr<RunLog> log = RunLog::Open(path, error);
    return log && log->Append(line, error);
}

std::string UtcIsoTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    const std::tm tm = platform::utcCalendarTime(t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace journal
