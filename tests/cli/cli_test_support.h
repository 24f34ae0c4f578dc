// What the command-line tests share: a run of quillon-upgrade in this process with its
// two output streams (plainly, or with a hook on each line as it is written), a work
// folder with the sample's loader patch and texts, and (POSIX) another program holding
// a terminal open without a lock.
#pragma once

#include "cli/upgrade_command.h"

#ifndef _WIN32
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline Result RunCommand(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    return {status, out.str(), err.str()};
}

// An output that calls `hook` with each complete line as it is written.
class LineHookBuf : public std::stringbuf {
public:
    std::function<void(const std::string&)> hook;

protected:
    int sync() override {
        const std::string text = str();
        for (std::size_t end; (end = text.find('\n', seen_)) != std::string::npos; seen_ = end + 1) {
            if (hook) hook(text.substr(seen_, end - seen_));
        }
        return 0;
    }

private:
    std::size_t seen_ = 0;
};

// Runs with `atLine` called on each line of standard output as the run prints it.
inline Result RunHooked(const std::vector<std::string>& args, std::function<void(const std::string&)> atLine) {
    LineHookBuf outBuf;
    outBuf.hook = std::move(atLine);
    std::ostream out(&outBuf);
    std::ostringstream err;
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    return {status, outBuf.str(), err.str()};
}

// PATCH.TXT and Upgrade.reg of the sample work folder, as a run's work folder has them.
inline void CopySampleFiles(const std::filesystem::path& work) {
    const std::filesystem::path sample(QUILLON_DATA_DIR);
    std::filesystem::copy_file(sample / "PATCH.TXT", work / "PATCH.TXT");
    std::filesystem::copy_file(sample / "Upgrade.reg", work / "Upgrade.reg");
}

#ifndef _WIN32
// A program (a child process) that holds a pseudo-terminal's far end open without a
// lock, as a terminal program does; the test talks to the near end.
struct TerminalHeldOpen {
    test_support::PseudoTerminal pty;
    test_support::ChildProcess holder;

    // True once the holder has the terminal open.
    bool Start() {
        const std::string slave = pty.slavePath();
        const int master = pty.master();
        if (!holder.start([this, slave, master] {
                ::close(master);
                if (::open(slave.c_str(), O_RDWR | O_NOCTTY) < 0) return 1;
                holder.tell('o');
                for (;;) ::pause();
            })) {
            return false;
        }
        return holder.heard() == 'o';
    }
};
#endif

}  // namespace cli_test
