// The console on POSIX: a terminal is a tty; its size from TIOCGWINSZ.
#include "platform/system/console.h"

#include <algorithm>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

// With the signal ignored, writing to a pipe whose reader has gone fails with EPIPE instead of
// ending the process.
void prepareConsoleOutput() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> programArguments(int argc, char** argv) {
    // With argc 0 both ends are argv and the result is empty; a plain argv + 1 would start past
    // the end.
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<ConsoleSize> standardOutputSize() {
    winsize size{};
    // A terminal that reports zero columns or rows counts as having no known size.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return std::nullopt;
    }
    return ConsoleSize{size.ws_col, size.ws_row};
}

bool standardOutputUnderstandsEscapes() { return standardOutputIsTerminal(); }

void writeStandardError(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

std::string hostName() {
    char name[256] = {};
    // The last byte stays zero, so even a name cut to 255 bytes is terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::tm utcCalendarTime(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    return tm;
}

}  // namespace platform
