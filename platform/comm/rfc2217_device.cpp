// The port on a serial server (see rfc2217_device.h): the connection, the receiving
// thread, the COM-PORT requests and the waits, which block on a condition variable
// the receiving thread signals, with a deadline.
#include "platform/comm/rfc2217_device.h"

#include "platform/comm/deadline.h"
#include "platform/comm/rfc2217_codec.h"
#include "platform/comm/rfc2217_url.h"
#include "platform/comm/tcp_connection.h"
#include "platform/system/clock.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

namespace {

namespace r = rfc2217;

// Runs a serial port over telnet from two sides: callers send data and requests on their own
// threads, while one receiving thread decodes what comes and files it under mutex_ as queued bytes
// and counted answers. Requests and waits block on changed_ until that state is what they need.
// openRfc2217Device() parses the name, connects, and hands out a device only after negotiate()
// succeeded. Locks nest in the order requestMutex_, sendMutex_, mutex_, g_settingsMutex, and
// nothing is sent while mutex_ is held. A broken connection still yields the bytes already queued,
// whereas close() drops them.
std::mutex g_settingsMutex;
Rfc2217Timeouts g_timeouts;                  // guarded by g_settingsMutex
std::set<std::string> g_withoutModemLines;   // names whose server left SET-CONTROL unanswered

bool knownWithoutModemLines(const std::string& name) {
    std::lock_guard lock(g_settingsMutex);
    return g_withoutModemLines.count(name) > 0;
}

// Entries are never taken out again. setLineSettings() calls this with mutex_ held, so
// g_settingsMutex must stay the inner lock.
void noteWithoutModemLines(const std::string& name) {
    std::lock_guard lock(g_settingsMutex);
    g_withoutModemLines.insert(name);
}

// Bytes the receive queue holds at most; beyond it the thread stops receiving, and
// TCP holds the server back.
constexpr std::size_t kMaxQueued = 1u << 20;
// How long SET-CONTROL's answer may follow the answer to the query sent after it.
constexpr std::chrono::milliseconds kOutOfOrderGrace{100};

const char* commandName(uint8_t command) {
    switch (command) {
    case r::kSetBaudRate: return "SET-BAUDRATE";
    case r::kSetDataSize: return "SET-DATASIZE";
    case r::kSetParity: return "SET-PARITY";
    case r::kSetStopSize: return "SET-STOPSIZE";
    case r::kSetControl: return "SET-CONTROL";
    case r::kPurgeData: return "PURGE-DATA";
    default: return "COM-PORT request";
    }
}

void fail(CommFailure* failure, CommErrorKind kind, int code, std::string message) {
    if (!failure) return;
    failure->kind = kind;
    failure->sysError = code;
    failure->message = std::move(message);
}

}  // namespace

// closed_ and broken_ differ: closed_ comes from our own close() and makes calls fail at once,
// while broken_ comes from the connection and still lets read(), waitInput() and waitEvent()
// deliver what was queued before.
class Rfc2217Device final : public CommDevice {
public:
    Rfc2217Device(std::string name, std::string where, std::unique_ptr<TcpConnection> connection,
                  std::chrono::milliseconds replyTimeout)
        : name_(std::move(name)),
          where_(std::move(where)),
          connection_(std::move(connection)),
          replyTimeout_(replyTimeout),
          modemLines_(!knownWithoutModemLines(name_)) {}

    // The receiving thread uses the members, so it must be joined before they go. After an
    // explicit close() this call does nothing.
    ~Rfc2217Device() override { close(); }

    // Whether the server closed the connection (or reset it) before the negotiation
    // settled: ser2net does so, after "Port already in use", to a client that comes
    // while the port's previous connection is still being taken down.
    bool closedByServer() const {
        std::lock_guard lock(mutex_);
        return closedByServer_;
    }

    // Sends the opening negotiation, starts the receiving thread and waits for the
    // server to take the COM-PORT-OPTION; false with the reason.
    bool negotiate(std::string& why);

    bool hasModemLines() const override {
        std::lock_guard lock(mutex_);
        return modemLines_;
    }
    // The sizes are not used: kMaxQueued alone bounds the receive queue.
    bool setQueueSizes(uint32_t, uint32_t) override { return usable(); }
    bool getLineSettings(LineSettings& settings) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        settings = settings_;
        return true;
    }
    bool setLineSettings(const LineSettings& settings) override;
    bool getTimeouts(Timeouts& timeouts) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        timeouts = timeouts_;
        return true;
    }
    // Kept only for getTimeouts() to read back: read() never waits, and waitInput() is given its
    // own time-out.
    bool setTimeouts(const Timeouts& timeouts) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        timeouts_ = timeouts;
        return true;
    }
    bool setEventMask(uint32_t mask) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        eventMask_ = mask;
        // Waits compare this count, not the mask, so setting the same mask again also releases a
        // pending waitEvent().
        ++maskGeneration_;
        changed_.notify_all();
        return true;
    }
    bool waitEvent(uint32_t& events) override;
    bool clearError(QueueStatus* status) override {
        std::lock_guard lock(mutex_);
        // Queued bytes outlive the connection, so a broken device fails here only after read() has
        // taken the last of them.
        if (closed_ || (broken_ && received_.empty())) return false;
        if (status) {
            status->inQueue = static_cast<uint32_t>(std::min<std::size_t>(received_.size(), UINT32_MAX));
            status->outQueue = 0;
        }
        return true;
    }
    bool purge(uint32_t flags) override;
    int read(uint8_t* buffer, std::size_t maxBytes) override;
    int write(const uint8_t* data, std::size_t count) override;
    std::size_t waitInput(std::size_t count, std::chrono::milliseconds timeout) override;
    bool waitOutputDrained(std::chrono::milliseconds) override { return usable(); }
    bool close() override;
    CommSysError lastSysError() const override {
        std::lock_guard lock(mutex_);
        // A failure known by its text alone, such as an answer with the wrong value, has code 0
        // and is reported as -1.
        if (why_.empty()) return {};
        return {code_ ? code_ : -1, why_};
    }

private:
    // Unanswered leaves the device usable, and the caller decides what silence means: a failure
    // for the line format, a missing feature for SET-CONTROL and PURGE-DATA. Broken also covers a
    // device closed meanwhile.
    enum class Answer { Confirmed, Unanswered, Broken };

    bool usable() const {
        std::lock_guard lock(mutex_);
        return !closed_ && !broken_;
    }
    void receiveLoop();
    // Ends the connection for `why` (under mutex_).
    void breakLocked(std::string why, int code);
    bool send(const r::Bytes& bytes);
    // Sends a COM-PORT request and waits for its answer.
    Answer request(const r::Bytes& bytes, uint8_t command, r::ComPortReply* reply = nullptr);
    // SET-CONTROL, followed by a query that every server answers (SET-BAUDRATE 0):
    // a server answers in order, so the query's answer without SET-CONTROL's says
    // at once that SET-CONTROL will not be answered.
    Answer controlRequest(uint8_t value);
    // A line-format request whose answer must carry the value asked for.
    bool requestValue(const r::Bytes& bytes, uint8_t command, uint32_t value);
    // Records a failure that leaves the connection up (under mutex_); returns false for the caller
    // to pass on.
    bool noteLocked(std::string why);

    const std::string name_;   // "rfc2217://10.0.0.5:7417"
    const std::string where_;  // "the serial server 10.0.0.5 port 7417"
    const std::unique_ptr<TcpConnection> connection_;
    const std::chrono::milliseconds replyTimeout_;

    std::mutex sendMutex_;     // one sender at a time: data and requests in call order
    std::mutex requestMutex_;  // one COM-PORT request awaited at a time
    // Guards the state below except receiver_, which negotiate() sets and close() joins.
    mutable std::mutex mutex_;
    // Threads wait here for different things, so it is signalled with notify_all: notify_one could
    // wake the wrong thread and leave the right one asleep.
    std::condition_variable changed_;
    std::thread receiver_;
    r::Decoder decoder_;
    std::deque<uint8_t> received_;
    // Counters rather than flags: a request notes the count before sending and waits for it to
    // differ. If it was 4, the answer makes it 5, which is seen even when it arrives before the
    // wait begins.
    std::array<uint64_t, 256> answers_{};  // answers received, by command
    std::array<r::ComPortReply, 256> lastAnswer_{};
    bool closed_ = false;
    bool broken_ = false;
    std::string why_;  // the last failure, for lastSysError()
    int code_ = 0;
    bool modemLines_;
    bool applied_ = false;         // the line format was sent once
    bool purgeAnswered_ = true;    // the server answers PURGE-DATA (till it does not)
    // Set while a purge of received bytes awaits its answer; tells receiveLoop() to drop what came
    // ahead of that answer.
    bool clearOnPurgeAnswer_ = false;
    // The line format the server last confirmed, and DTR and RTS as last set; plain defaults until
    // setLineSettings() records others.
    LineSettings settings_;
    Timeouts timeouts_;
    uint32_t eventMask_ = 0;
    uint64_t maskGeneration_ = 0;
    bool waitPending_ = false;
    // Set by write() and cleared when kEventTxEmpty is reported, so several writes before one
    // waitEvent() give a single event.
    bool txPending_ = false;
    bool closedByServer_ = false;
};

// To be called once, on a fresh device. The thread it starts is joined by close(), after a failed
// negotiation too.
bool Rfc2217Device::negotiate(std::string& why) {
    if (!send(r::openingNegotiation())) {
        why = where_ + ": the negotiation could not be sent (" + connection_->lastError().text + ")";
        return false;
    }
    // Started after the opening went out, so replies to the server's option commands follow it on
    // the wire.
    receiver_ = std::thread([this] { receiveLoop(); });
    const auto deadline = deadlineAfter(replyTimeout_);
    std::unique_lock lock(mutex_);
    // settled is false when the deadline passed with no outcome; that is how a refusal and plain
    // silence get different texts below.
    const bool settled = changed_.wait_until(lock, deadline, [&] {
        return broken_ || decoder_.comPortReady() || decoder_.option(r::kOptionComPort).localRefused;
    });
    // Tested before comPortReady(): a server may take the option and then drop the connection, and
    // such a device must not be handed out.
    if (broken_)
        why = why_;
    else if (decoder_.comPortReady())
        return true;
    else if (settled)
        why = where_ + " refuses the COM-PORT-OPTION: it is a telnet server, not a serial server";
    else
        why = where_ + " did not take the COM-PORT-OPTION within " + std::to_string(replyTimeout_.count()) + " ms";
    return false;
}

// Loops until the connection ends, the protocol is broken or the device closes. Each round
// receives a chunk without the lock, files its bytes and answers under mutex_, and sends the
// telnet replies after releasing it.
void Rfc2217Device::receiveLoop() {
    std::array<uint8_t, 4096> chunk;
    for (;;) {
        const long n = connection_->receive(chunk.data(), chunk.size());
        r::Bytes data, reply;
        std::vector<r::ComPortReply> answers;
        {
            std::unique_lock lock(mutex_);
            if (n <= 0) {
                // After our own close() the receive ends as well; that is no failure and must not
                // be recorded as one.
                if (!closed_) closedByServer_ = true;
                if (!closed_)
                    breakLocked(n == 0 ? "the serial server closed the connection"
                                       : "the connection failed (" + connection_->lastError().text + ")",
                                n == 0 ? 0 : connection_->lastError().code);
                changed_.notify_all();
                return;
            }
            decoder_.feed(chunk.data(), static_cast<std::size_t>(n), data, reply, answers);
            std::size_t taken = 0;
            // Data and answers are merged in order of arrival: dataBefore is the number of this
            // chunk's data bytes ahead of the answer. With 5 data bytes and a purge's answer
            // behind the third, the first 3 are queued and then cleared with the rest, and the
            // last 2 are queued afterwards and kept.
            for (const r::ComPortReply& a : answers) {
                received_.insert(received_.end(), data.begin() + static_cast<std::ptrdiff_t>(taken),
                                 data.begin() + static_cast<std::ptrdiff_t>(a.dataBefore));
                taken = a.dataBefore;
                // What came before the purge's answer was sent before the server purged.
                if (a.command == r::kPurgeData + r::kServerOffset && clearOnPurgeAnswer_) {
                    received_.clear();
                    clearOnPurgeAnswer_ = false;
                }
                ++answers_[a.command];
                lastAnswer_[a.command] = a;
            }
            // The size is looked at only after this, so the queue can pass kMaxQueued by what one
            // chunk held.
            received_.insert(received_.end(), data.begin() + static_cast<std::ptrdiff_t>(taken), data.end());
            if (!decoder_.malformed().empty()) {
                // The connection ends with close(), once no other thread sends on it.
                breakLocked("the serial server broke the protocol: " + decoder_.malformed(), 0);
                changed_.notify_all();
                return;
            }
            changed_.notify_all();
            // A full queue: let TCP hold the server back until bytes are read.
            changed_.wait(lock, [&] { return closed_ || received_.size() < kMaxQueued; });
            if (closed_) return;
        }
        // mutex_ must be free here, because send() locks it when it fails and it is not recursive.
        // A failure needs no handling: send() records it.
        if (!reply.empty()) send(reply);
    }
}

// The first break keeps its reason; a send that fails after the receiving thread saw the close
// changes nothing. The caller must signal changed_ afterwards, or waiters would not notice.
void Rfc2217Device::breakLocked(std::string why, int code) {
    if (broken_) return;
    broken_ = true;
    why_ = where_ + ": " + why;
    code_ = code;
}

// sendMutex_ is held for the whole of sendAll(), so the bytes of two senders never mix. mutex_ is
// taken only to record a failure, so a slow send does not hold up readers.
bool Rfc2217Device::send(const r::Bytes& bytes) {
    std::lock_guard sending(sendMutex_);
    if (connection_->sendAll(bytes.data(), bytes.size())) return true;
    std::lock_guard lock(mutex_);
    if (!closed_) breakLocked("the connection failed (" + connection_->lastError().text + ")", connection_->lastError().code);
    changed_.notify_all();
    return false;
}

// The caller holds requestMutex_, because answers are matched by command alone and two requests of
// one command could not be told apart. It must not hold mutex_.
Rfc2217Device::Answer Rfc2217Device::request(const r::Bytes& bytes, uint8_t command, r::ComPortReply* reply) {
    const uint8_t answer = static_cast<uint8_t>(command + r::kServerOffset);
    uint64_t before;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || broken_) return Answer::Broken;
        before = answers_[answer];
    }
    if (!send(bytes)) return Answer::Broken;
    const auto deadline = deadlineAfter(replyTimeout_);
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return closed_ || broken_ || answers_[answer] != before; });
    // Tested before the flags: an answer that arrived counts even when the connection ended right
    // behind it.
    if (answers_[answer] != before) {
        if (reply) *reply = lastAnswer_[answer];
        return Answer::Confirmed;
    }
    return closed_ || broken_ ? Answer::Broken : Answer::Unanswered;
}

// For a server that passes over SET-CONTROL this is much quicker than the reply time-out: with
// 2000 ms allowed and the query answered after 5 ms, Unanswered comes after about 105 ms, the 5
// plus kOutOfOrderGrace.
Rfc2217Device::Answer Rfc2217Device::controlRequest(uint8_t value) {
    constexpr uint8_t control = r::kSetControl + r::kServerOffset;
    constexpr uint8_t baud = r::kSetBaudRate + r::kServerOffset;
    uint64_t controlsBefore, baudsBefore;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || broken_) return Answer::Broken;
        controlsBefore = answers_[control];
        baudsBefore = answers_[baud];
    }
    // Both commands go out in one send(), so a write() from another thread cannot come between
    // them.
    r::Bytes bytes = r::setControl(value);
    const r::Bytes query = r::setBaudRate(0);
    bytes.insert(bytes.end(), query.begin(), query.end());
    if (!send(bytes)) return Answer::Broken;
    std::unique_lock lock(mutex_);
    auto confirmed = [&] { return answers_[control] != controlsBefore; };
    changed_.wait_until(lock, deadlineAfter(replyTimeout_),
                        [&] { return closed_ || broken_ || confirmed() || answers_[baud] != baudsBefore; });
    // A little longer for a server that answers out of order.
    if (!confirmed() && !closed_ && !broken_ && answers_[baud] != baudsBefore)
        changed_.wait_until(lock, deadlineAfter(kOutOfOrderGrace), [&] { return closed_ || broken_ || confirmed(); });
    if (confirmed()) return Answer::Confirmed;
    return closed_ || broken_ ? Answer::Broken : Answer::Unanswered;
}

// code_ is cleared so that lastSysError() does not pair this text with the code of an earlier
// failure.
bool Rfc2217Device::noteLocked(std::string why) {
    why_ = where_ + ": " + why;
    code_ = 0;
    return false;
}

// An answer with another value counts as a failure: asked for 115200 and answered 9600, the reason
// ends "the server answered SET-BAUDRATE 115200 with 9600".
bool Rfc2217Device::requestValue(const r::Bytes& bytes, uint8_t command, uint32_t value) {
    r::ComPortReply reply;
    switch (request(bytes, command, &reply)) {
    case Answer::Confirmed:
        if (reply.number() == value) return true;
        {
            std::lock_guard lock(mutex_);
            return noteLocked(std::string("the server answered ") + commandName(command) + " " +
                              std::to_string(value) + " with " + std::to_string(reply.number()));
        }
    case Answer::Unanswered: {
        std::lock_guard lock(mutex_);
        return noteLocked(std::string("the server did not answer ") + commandName(command) + " within " +
                          std::to_string(replyTimeout_.count()) + " ms");
    }
    // Leaves the reason that breakLocked() noted in place.
    case Answer::Broken: return false;
    }
    return false;
}

// Fails at the first format request that is not confirmed with its value, whereas an unanswered
// SET-CONTROL only turns the modem lines off. requestMutex_ is held throughout, so the requests of
// two callers do not interleave.
bool Rfc2217Device::setLineSettings(const LineSettings& s) {
    std::lock_guard requesting(requestMutex_);
    LineSettings now;
    bool first;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || broken_) return false;
        now = settings_;
        // Until applied_ is set, settings_ says nothing about the server, so every value is sent,
        // even one equal to its default. Later, a change of only the rate from 9600 to 19200 sends
        // a single SET-BAUDRATE.
        first = !applied_;
    }
    if ((first || s.baudRate != now.baudRate) &&
        !requestValue(r::setBaudRate(s.baudRate), r::kSetBaudRate, s.baudRate))
        return false;
    if ((first || s.byteSize != now.byteSize) && !requestValue(r::setDataSize(s.byteSize), r::kSetDataSize, s.byteSize))
        return false;
    // The answer carries the protocol's number for the parity, so it is compared with
    // parityValue() and not with the enum.
    if ((first || s.parity != now.parity) &&
        !requestValue(r::setParity(s.parity), r::kSetParity, r::parityValue(s.parity)))
        return false;
    if ((first || s.stopBits != now.stopBits) &&
        !requestValue(r::setStopSize(s.stopBits), r::kSetStopSize, r::stopSizeValue(s.stopBits)))
        return false;
    {
        std::lock_guard lock(mutex_);
        settings_.baudRate = s.baudRate;
        settings_.byteSize = s.byteSize;
        settings_.parity = s.parity;
        settings_.stopBits = s.stopBits;
        applied_ = true;
    }
    const std::pair<bool, uint8_t> lines[] = {
        {first || s.dtr != now.dtr, s.dtr ? r::kControlDtrOn : r::kControlDtrOff},
        {first || s.rts != now.rts, s.rts ? r::kControlRtsOn : r::kControlRtsOff},
    };
    for (const auto& [changed, value] : lines) {
        // hasModemLines() is asked again in each round: when DTR went unanswered, RTS is not sent
        // at all. It locks mutex_, which must therefore be free here.
        if (!changed || !hasModemLines()) continue;
        const Answer answer = controlRequest(value);
        if (answer == Answer::Broken) return false;
        if (answer == Answer::Unanswered) {
            std::lock_guard lock(mutex_);
            modemLines_ = false;
            noteWithoutModemLines(name_);
        }
    }
    std::lock_guard lock(mutex_);
    // Recorded for a port without modem lines too, so getLineSettings() reads back what was set
    // although nothing was sent.
    settings_.dtr = s.dtr;
    settings_.rts = s.rts;
    return true;
}

// A receive purge empties our queue at once, asks the server to empty its own, and drops what was
// on its way between them when the answer comes. Silence from the server still returns true.
bool Rfc2217Device::purge(uint32_t flags) {
    std::lock_guard requesting(requestMutex_);
    const bool rx = (flags & kPurgeRxClear) != 0;
    const bool tx = (flags & kPurgeTxClear) != 0;
    bool awaited;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || broken_) return false;
        if (rx) received_.clear();
        // Wakes a receiver held back by a full queue; otherwise it could not go on to read the
        // purge's answer.
        changed_.notify_all();
        if (!rx && !tx) return true;  // the abort bits: no request of ours stays pending
        awaited = purgeAnswered_;
        // Set before the request leaves, since the answer may arrive before request() starts to
        // wait.
        clearOnPurgeAnswer_ = rx && awaited;
    }
    const r::Bytes bytes = r::purgeData(rx && tx ? r::kPurgeBoth : rx ? r::kPurgeReceive : r::kPurgeTransmit);
    if (!awaited) return send(bytes);
    const Answer answer = request(bytes, r::kPurgeData);
    std::lock_guard lock(mutex_);
    // An answer that comes late must not clear bytes queued after the wait was given up.
    clearOnPurgeAnswer_ = false;
    // Holds for this device only, unlike missing modem lines, which are remembered by name.
    if (answer == Answer::Unanswered) purgeAnswered_ = false;
    return answer != Answer::Broken;
}

// Never blocks: 0 means nothing is queued, -1 that the device is closed, or broken with its queue
// empty. If the connection broke with 10 bytes queued, reads of 8 return 8, 2 and then -1.
int Rfc2217Device::read(uint8_t* buffer, std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    if (closed_) return -1;
    const std::size_t n = std::min({maxBytes, received_.size(), std::size_t{INT_MAX}});
    if (n == 0 && broken_) return -1;
    std::copy_n(received_.begin(), n, buffer);
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
    if (n) changed_.notify_all();  // a receiver held back by a full queue goes on
    return static_cast<int>(n);
}

// Returns the caller's byte count, not the encoded length, and takes at most INT_MAX bytes because
// the result is an int. A failed send gives -1 without telling how much went out.
int Rfc2217Device::write(const uint8_t* data, std::size_t count) {
    count = std::min<std::size_t>(count, INT_MAX);
    if (!usable()) return -1;
    r::Bytes bytes;
    r::appendData(bytes, data, count);
    if (!send(bytes)) return -1;
    std::lock_guard lock(mutex_);
    txPending_ = true;
    changed_.notify_all();
    return static_cast<int>(count);
}

// One waiter at a time: a second call returns false at once. True with no events means that the
// mask was zero or was set anew. Only kEventRxChar and kEventTxEmpty are raised here; with neither
// in the mask, the wait lasts until the mask is set, the device closes or the connection breaks.
bool Rfc2217Device::waitEvent(uint32_t& events) {
    events = 0;
    std::unique_lock lock(mutex_);
    if (closed_ || waitPending_) return false;
    const uint32_t mask = eventMask_;
    const uint64_t generation = maskGeneration_;
    if (mask == 0) return true;
    waitPending_ = true;
    for (;;) {
        if (closed_) break;
        // Checked before the events, so a released wait reports none and leaves txPending_ for the
        // next one.
        if (maskGeneration_ != generation) {
            waitPending_ = false;
            return true;
        }
        if ((mask & kEventRxChar) && !received_.empty()) events |= kEventRxChar;
        if ((mask & kEventTxEmpty) && txPending_) {
            txPending_ = false;
            events |= kEventTxEmpty;
        }
        if (events != 0) {
            waitPending_ = false;
            return true;
        }
        // Tested after the events, so bytes received before the break are still reported.
        if (broken_) break;
        changed_.wait(lock);
    }
    waitPending_ = false;
    return false;
}

// The result can be below count, after a time-out or a break, or above it. The bytes stay queued
// for read().
std::size_t Rfc2217Device::waitInput(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = deadlineAfter(timeout);
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return closed_ || broken_ || received_.size() >= count; });
    return closed_ ? 0 : received_.size();
}

bool Rfc2217Device::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        // Set before shutdown(), so that receiveLoop() takes the end of its receive for ours and
        // not for the server's.
        closed_ = true;
        received_.clear();
        changed_.notify_all();
    }
    // Done without mutex_: the receiving thread needs it to see closed_ and end, so a join under
    // the lock would never return.
    connection_->shutdown();
    // Not joinable when negotiate() could not send its opening and so started no thread.
    if (receiver_.joinable()) receiver_.join();
    return true;
}

void setRfc2217Timeouts(const Rfc2217Timeouts& timeouts) {
    std::lock_guard lock(g_settingsMutex);
    g_timeouts = timeouts;
}

Rfc2217Timeouts rfc2217Timeouts() {
    std::lock_guard lock(g_settingsMutex);
    return g_timeouts;
}

// Only a connection that ended during the negotiation is tried again, three attempts in all with
// 200 ms between them. A failed connect, a refused option or a silent server fails at once.
std::unique_ptr<CommDevice> openRfc2217Device(const std::string& name, CommFailure* failure) {
    if (failure) *failure = CommFailure{};
    Rfc2217Url url;
    std::string why;
    if (!parseRfc2217Url(name, url, why)) {
        fail(failure, CommErrorKind::Failed, 0, why);
        return nullptr;
    }
    const std::string where = "the serial server " + url.host + " port " + std::to_string(url.port);
    // Copied once, so all attempts of this open use the same time-outs whatever is set meanwhile.
    const Rfc2217Timeouts timeouts = rfc2217Timeouts();
    // A server that closes a new connection before negotiating is most often still
    // taking down the previous one (this run's own check of the port a moment ago):
    // asked again shortly after, it takes the connection.
    constexpr int kAttempts = 3;
    constexpr uint32_t kPauseBetweenAttemptsMs = 200;
    for (int attempt = 1;; ++attempt) {
        NetFailure net;
        auto connection = connectTcp(url.host, url.port, timeouts.connect, net);
        if (!connection) {
            std::string reason;
            switch (net.result) {
            case ConnectResult::NotResolved:
                reason = "the host name " + url.host + " does not resolve (" + net.text + ")";
                break;
            case ConnectResult::Refused: reason = where + " refused the connection (" + net.text + ")"; break;
            case ConnectResult::TimedOut:
                reason = where + " did not accept the connection within " + std::to_string(timeouts.connect.count()) +
                         " ms";
                break;
            default: reason = "no connection to " + where + " (" + net.text + ")"; break;
            }
            fail(failure, CommErrorKind::Failed, net.code, reason);
            return nullptr;
        }
        auto device = std::make_unique<Rfc2217Device>(url.text(), where, std::move(connection), timeouts.reply);
        if (device->negotiate(why)) return device;
        if (!device->closedByServer() || attempt == kAttempts) {
            fail(failure, CommErrorKind::Failed, 0, why);
            return nullptr;
        }
        // Closes the old connection and joins its thread before the pause, so the server can
        // finish with it meanwhile.
        device.reset();
        clock().sleepMs(kPauseBetweenAttemptsMs);
    }
}

}  // namespace platform
