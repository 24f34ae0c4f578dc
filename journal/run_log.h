// The run log: JSON Lines, one object per interface per run, appended; the command
// line's --log FILE and the wizard's log in the user's state folder (DefaultRunLogPath)
// are the same kind of file, written by the same writer.
//
// Each line goes to the file in one append (platform/system/append_file.h), so runs in
// several threads or several processes never interleave inside a line; each line is
// on the disk before the run goes on, and a line that the disk could take only part
// of is taken back (or, where it cannot be, the next line starts on a line of its
// own), and reported.  Only a regular file (or a link to one) is a log: a FIFO, a
// device or a folder is refused when the log is opened.
//
// Threading: Append may be called from any thread.
#pragma once

#include "platform/system/append_file.h"

#include <chrono>
#include <memory>
#include <string>

namespace journal {

class RunLog {
public:
    // Opens (creating) `path` for appending; nothing, and `error` set, when it cannot
    // or when `path` is no regular file.
    static std::unique_ptr<RunLog> Open(const std::string& path, std::string& error);
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Appends `line` and a line feed; false, and `error` set, when it was not written
    // whole.
    bool Append(const std::string& line, std::string& error);
    const std::string& path() const { return path_; }

private:
    RunLog(std::unique_ptr<platform::AppendFile> file, std::string path)
        : file_(std::move(file)), path_(std::move(path)) {}
    std::unique_ptr<platform::AppendFile> file_;
    std::string path_;
};

// The wizard's run log: <the user's state folder>/quillon-upgrade/runs.log
// (platform::userStateFolder: $XDG_STATE_HOME or ~/.local/state; %LOCALAPPDATA% on
// Windows); "" when the system names no such folder.
std::string DefaultRunLogPath();

// Appends `line` to the log at `path`, creating its folder when missing; false, and
// `error` set, when it was not written whole.
bool AppendToRunLog(const std::string& path, const std::string& line, std::string& error);

// A log line's time: UTC, ISO 8601 to the second ("2027-01-03T12:35:39Z").
std::string UtcIsoTime(std::chrono::system_clock::time_point when);

}  // namespace journal
