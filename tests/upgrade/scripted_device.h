// A CommDevice for command-protocol tests: it records what the host writes and, when
// the written bytes end with a command it was told about, queues the scripted answer
// (in pieces, each after a delay).  Reached as "script:NAME" through openCommDevice.
#pragma once

#include "platform/comm.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct ReplyPiece {
    std::chrono::milliseconds delay{0};  // after the command (or the previous piece)
    std::string bytes;
};

// The shared state of one scripted port: survives the device being closed and
// opened again, as a real interface does.
class ScriptedPort {
public:
    // When the host's written bytes end with `command`, the pieces are queued.
    void answer(const std::string& command, std::vector<ReplyPiece> pieces);
    // Everything the host wrote since the port was made, and the opens.
    std::string written() const;
    int opens() const;
    bool failOpen = false;

private:
    friend class ScriptedDevice;
    friend class ScriptedBackend;
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<ReplyPiece>> answers_;
    std::string written_;
    std::deque<Pending> pending_;  // in due order
    std::string received_;          // due bytes not yet read by the host
    int opens_ = 0;
    uint32_t eventMask_ = 0;
    uint64_t maskGeneration_ = 0;
    bool open_ = false;

    void moveDueLocked();
};

// Registers the "script:" backend for the lifetime of the object.
class ScriptedBackend {
public:
    ScriptedBackend();
    ~ScriptedBackend();
    std::shared_ptr<ScriptedPort> port(const std::string& name);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ScriptedPort>> ports_;
};

}  // namespace testing_support
