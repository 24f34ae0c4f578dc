#include "cli/run_log.h"

#include "platform/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

std::unique_ptr<RunLog> RunLog::Open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "the log " + path + " cannot be opened (" + platform::reasonForErrno(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<RunLog>(new RunLog(fd, path));
}

RunLog::~RunLog() { ::close(fd_); }

bool RunLog::Append(const std::string& line, std::string& error) {
    const std::string whole = line + "\n";
    // One write for the whole line: a line split over two writes could be cut by a
    // crash or interleaved with another writer's.
    ssize_t n;
    do {
        n = ::write(fd_, whole.data(), whole.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(whole.size())) return true;
    error = n < 0 ? "the log " + path_ + " could not be written (" + platform::reasonForErrno(errno) + ")"
                  : "the log " + path_ + " took only part of a line (the disk is full?)";
    return false;
}

}  // namespace cli
