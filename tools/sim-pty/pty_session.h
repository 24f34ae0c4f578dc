// A pseudo-terminal that carries the bytes between a program on its slave side
// and a simulated interface: what the host writes to the slave reaches the device,
// the device's answers come back on the slave.  A pseudo-terminal has no line
// format and no modem lines, so the device is spoken to as if the host were at the
// firmware's 115200 8N1 and its lines never change: only the firmware's command
// protocol works across it, never the loader.
//
// Thread safety: one thread runs a session.
#pragma once

#include "platform/comm.h"
#include "platform/posix_fd.h"

#include <optional>
#include <string>

namespace simpty {

using platform::UniqueFd;

class PtySession {
public:
    // Opens a pseudo-terminal pair; nullopt and `error` filled on failure.
    static std::optional<PtySession> open(std::string& error);

    const std::string& slavePath() const { return slavePath_; }

    // Moves bytes between the pseudo-terminal and `device` until `stopFd` becomes
    // readable.  Returns 0, or the errno of a failure.
    int serve(platform::CommDevice& device, int stopFd);

private:
    PtySession(UniqueFd master, UniqueFd slave, std::string path);

    UniqueFd master_;
    // Held open so that the master never sees a hang-up between two clients.
    UniqueFd slave_;
    std::string slavePath_;
};

}  // namespace simpty
