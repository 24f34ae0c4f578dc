#include "cli/run_log.h"

namespace cli {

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

}  // namespace cli
