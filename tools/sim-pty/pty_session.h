// A pseudo-terminal whose master side this program serves: what a program writes to
// the slave is handed to a handler, and what the handler answers comes back on the
// slave.  The handler is the simulated interface (device_bridge.h) or an echo.
//
// Thread safety: one thread runs a session.
#pragma once

#include "platform/system/posix_fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace simpty {

using platform::UniqueFd;

// Takes `count` bytes the program on the slave wrote and appends what goes back to
// `answer`; false when the other side failed and the session is to end.
using Handler =
    std::function<bool(const uint8_t* data, std::size_t count, std::vector<uint8_t>& answer)>;

// Sends every byte back as it came.
bool echo(const uint8_t* data, std::size_t count, std::vector<uint8_t>& answer);

class PtySession {
public:
    // Opens a pseudo-terminal pair; nullopt and `error` filled on failure.
    static std::optional<PtySession> open(std::string& error);

    const std::string& slavePath() const { return slavePath_; }
    // The master side: bytes written to it reach the program on the slave.
    int master() const { return master_.get(); }

    // Moves bytes between the pseudo-terminal and `handler` until `stopFd` becomes
    // readable.  Returns 0, or the errno of a failure (EIO when the handler failed).
    int serve(const Handler& handler, int stopFd);

private:
    PtySession(UniqueFd master, UniqueFd slave, std::string path);

    UniqueFd master_;
    // Held open so that the master never sees a hang-up between two clients.
    UniqueFd slave_;
    std::string slavePath_;
};

}  // namespace simpty
