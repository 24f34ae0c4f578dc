// The scripted stand-in for a serial device that every test (and the reply-frame
// fuzz target) uses in place of a port: byte-exact tests of the serial classes and
// the firmware command protocol over a port that answers as told.
//
// A FakeLine is the far end of one port: it records every byte written and every
// call of interest in an ordered log, holds the bytes "received" for the classes to
// read, and can be told to fail single operations.  Ports named "fake:NAME" open the
// FakeLine registered under NAME (FakeLine::attach); like a real port, a line is
// opened by one device at a time.  A test or a script reacts to the classes in two
// ways: hooks, onWrite (after each byte written) and onWaitInput (when the classes
// wait for bytes that are not there yet); and answers, pieces of reply queued when
// the written bytes end with a given command, each due after its delay.
//
// waitInput never sleeps for nothing: once its hook has run, what is queued and
// what the answers still have on the way is all that will come, so a wait returns
// as soon as enough is there or nothing more is on the way (the time-out asked for
// is logged).  waitEvent blocks like a real device, for the channel's reader thread.
//
// Threading: every member function may be called from any thread; the hooks run
// without the line's lock held, on the thread that called the device.
#pragma once

#include "platform/comm/comm.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// One piece of a scripted answer.
struct ReplyPiece {
    std::chrono::milliseconds delay{0};  // after the command (or the previous piece)
    std::string bytes;
};

class FakeLine : public std::enable_shared_from_this<FakeLine> {
public:
    // Registers the "fake:" backend (once) and a new line under `name`.  The line
    // stays registered until it is destroyed.
    static std::shared_ptr<FakeLine> attach(const std::string& name);
    ~FakeLine();

    // Bytes the device has received for the classes to read.
    void feed(const std::vector<uint8_t>& bytes);
    // When the written bytes end with `command`, the pieces are queued, each due
    // after its delay.
    void answer(const std::string& command, std::vector<ReplyPiece> pieces);
    std::vector<uint8_t> written() const;
    std::string writtenText() const;  // the same bytes as text
    void clearWritten();
    std::vector<std::size_t> writeSizes() const;  // size of each write call
    std::vector<std::string> log() const;
    void clearLog();
    platform::LineSettings lines() const;
    uint32_t eventMask() const;
    int opens() const;
    bool isOpen() const;
    // Purges with exactly these flags so far.
    int purgesWith(uint32_t flags) const;
    // Blocks (without spinning) until `ready` holds, checked whenever the line
    // changes, or the deadline passes; returns whether it held.
    bool waitUntil(const std::function<bool(const FakeLine&)>& ready,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    int waitersInWaitEvent() const;
    std::size_t inputSize() const;

    // Failure switches, each for the operation named.
    bool failOpen = false;
    bool failQueueSizes = false;
    bool failGetTimeouts = false;
    bool failSetTimeouts = false;
    bool failGetLines = false;
    bool failSetLines = false;
    bool failClose = false;
    // When set, the first event wait does not start until the event mask has been
    // cleared once, and then waits strictly for the next mask change (as a device
    // would that blocks with an empty mask): the reader enters its wait late.
    bool holdFirstEventWait = false;

    // Hooks (set before the line is used).
    std::function<void(FakeLine&, uint8_t)> onWrite;
    std::function<void(FakeLine&, std::size_t)> onWaitInput;

    // Called by the device handle.
    std::unique_ptr<platform::CommDevice> open();
    void record(std::string entry);

private:
    friend class FakeCommDevice;
    explicit FakeLine(std::string name) : name_(std::move(name)) {}
    void changed();             // with mutex_ held
    void moveDueLocked();       // answer pieces whose time has come into the input
    void queueAnswersLocked();  // after a write: the answers its bytes call for
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };

    std::string name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<uint8_t> input_;
    std::vector<uint8_t> written_;
    std::vector<std::size_t> writeSizes_;
    std::vector<std::string> log_;
    std::vector<uint32_t> purges_;
    std::map<std::string, std::vector<ReplyPiece>> answers_;
    std::deque<Pending> pending_;  // in due order
    platform::LineSettings lines_{};
    platform::Timeouts timeouts_{100, 0, 0, 0, 0};  // what a port "had" before
    uint32_t eventMask_ = 0;
    uint64_t maskGeneration_ = 0;
    uint64_t version_ = 0;  // counts changes, for waitUntil
    bool maskCleared_ = false;
    bool firstWaitHeld_ = false;
    int waiters_ = 0;
    int opens_ = 0;
    bool open_ = false;
};

std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace fake
