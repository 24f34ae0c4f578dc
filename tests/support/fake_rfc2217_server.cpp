// The fake serial server (see fake_rfc2217_server.h).
#include "tests/support/fake_rfc2217_server.h"

#include "platform/comm/comm.h"
#include "platform/comm/rfc2217_codec.h"
#include "tests/support/loopback_socket.h"

#include <atomic>

namespace test_support {

namespace r = platform::rfc2217;

namespace {

// How long the forwarding thread waits for the interface at a time: what ending a
// connection waits for it at most.
constexpr std::chrono::milliseconds kForwardSlice{20};

}  // namespace

// On a failed listen the port becomes 0 and no thread starts. The destructor recognises this state
// by the thread not being joinable.
FakeRfc2217Server::FakeRfc2217Server(FakeServerScript script) : script_(std::move(script)) {
    listener_ = listenOnLoopback(port_);
    if (listener_ == kNoSocket) {
        port_ = 0;
        return;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Wakes the accepting thread from whichever call it blocks in: shutting down the current socket
// ends a receive in serve(), stopping the listener ends the accept. The join comes after the lock
// is released, because acceptLoop() takes the same mutex on its way out.
FakeRfc2217Server::~FakeRfc2217Server() {
    if (!acceptor_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (current_ != kNoSocket) shutdownSocket(current_);
        // acceptLoop() may have stopped the listener already, after a scripted close; the flag
        // keeps it from being stopped twice.
        if (!listenerStopped_) stopListening(listener_);
        listenerStopped_ = true;
    }
    acceptor_.join();
}

// Returns a copy taken under the lock, since the serving thread may still be appending.
std::vector<FakeServerEvent> FakeRfc2217Server::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<FakeServerEvent> FakeRfc2217Server::requests() const {
    std::vector<FakeServerEvent> out;
    for (auto& e : events())
        if (e.command != 0) out.push_back(e);
    return out;
}

int FakeRfc2217Server::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Serves one connection at a time on the accepting thread, so a second client is not accepted
// until serve() returns for the first.
void FakeRfc2217Server::acceptLoop() {
    for (;;) {
        bool turnAway = false;
        const SocketHandle s = acceptConnection(listener_);
        if (s == kNoSocket) return;
        {
            std::lock_guard lock(mutex_);
            // A connection can be accepted just as the destructor runs, when current_ was still
            // empty and there was nothing to shut down. Without this check serve() would block on
            // it and the join would not return.
            if (stopping_) {
                closeSocket(s);
                return;
            }
            current_ = s;
            ++connections_;
            // The count already includes this connection: with turnAway at 2, the first and second
            // are refused and the third is served.
            turnAway = connections_ <= script_.turnAway;
        }
        if (turnAway) {
            static const char kInUse[] = "Port already in use\r\n";
            sendAllBytes(s, reinterpret_cast<const uint8_t*>(kInUse), sizeof kInUse - 1);
        } else {
            serve(s);
        }
        {
            // Cleared before the socket is closed, so the destructor cannot shut down a handle
            // that is already closed and perhaps reused.
            std::lock_guard lock(mutex_);
            current_ = kNoSocket;
        }
        closeSocket(s);
        if (gone_.load()) {
            // Later connections are refused, as by a server that is no longer there.
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                stopping_ = true;
                stopListening(listener_);
                listenerStopped_ = true;
            }
            return;
        }
    }
}

// Runs one connection until the client closes, the destructor shuts the socket down or the
// forwarder reaches the scripted limit. This thread handles client to interface; the forwarder
// handles the other direction.
void FakeRfc2217Server::serve(intptr_t s) {
    uint8_t chunk[4096];
    if (!script_.negotiate) {
        // Without negotiation the client's bytes are read and dropped, neither recorded nor
        // answered, until the connection ends.
        while (receiveBytes(s, chunk, sizeof chunk) > 0) {
        }
        return;
    }
    // The forwarder and this thread both send on the socket; the lock keeps one message from
    // landing in the middle of another.
    std::mutex sendMutex;
    auto sendBytes = [&](const r::Bytes& bytes) {
        std::lock_guard lock(sendMutex);
        return sendAllBytes(s, bytes.data(), bytes.size());
    };
    if (!script_.rawAfterAccept.empty()) sendBytes(script_.rawAfterAccept);

    std::unique_ptr<platform::CommDevice> device;
    if (!script_.target.empty()) {
        device = platform::openCommDevice(script_.target);
        if (!device) return;
        device->setEventMask(0);
    }

    // The interface's bytes to the client, up to the byte the script closes at.
    std::atomic<bool> done{false};
    std::thread forwarder;
    if (device) {
        forwarder = std::thread([&] {
            uint8_t bytes[512];
            while (!done.load()) {
                // The bounded wait lets the loop look at done again even when the interface stays
                // silent.
                if (device->waitInput(1, kForwardSlice) == 0) continue;
                const int n = device->read(bytes, sizeof bytes);
                if (n <= 0) continue;
                std::size_t count = static_cast<std::size_t>(n);
                // The limit counts interface bytes before encoding, and over all connections, as
                // toClient_ outlives this call. With a limit of 10 and 8 already sent, a read of 5
                // is cut to 2 and closes the connection. A limit of 0 means none.
                const uint64_t limit = script_.closeAfterBytesToClient;
                const uint64_t sent = toClient_.load();
                const bool closing = limit != 0 && sent + count >= limit;
                if (closing) count = static_cast<std::size_t>(limit - sent);
                r::Bytes out;
                r::appendData(out, bytes, count);
                sendBytes(out);
                toClient_ += count;
                if (closing) {
                    gone_.store(true);
                    // Ends the receive loop below, which then joins this thread; acceptLoop() sees
                    // gone_ once serve() returns.
                    shutdownSocket(s);
                    return;
                }
            }
        });
    }

    auto record = [&](const FakeServerEvent& e) {
        std::lock_guard lock(mutex_);
        // Command 0 marks plain data. Adjacent data is merged, so "AB" and "C" received separately
        // become one event "ABC", however the stream was split.
        if (e.command == 0 && !events_.empty() && events_.back().command == 0) {
            events_.back().data.insert(events_.back().data.end(), e.data.begin(), e.data.end());
            return;
        }
        events_.push_back(e);
    };
    auto answer = [&](uint8_t command, const r::Bytes& value) {
        r::Bytes out;
        r::appendComPort(out, static_cast<uint8_t>(command + r::kServerOffset), value.data(), value.size());
        sendBytes(out);
    };
    auto applyRequest = [&](uint8_t command, const r::Bytes& value) {
        uint32_t number = 0;
        // Most significant byte first: 00 00 25 80 gives 0x2580, 9600. An empty value gives 0.
        for (const uint8_t b : value) number = (number << 8) | b;
        record({command, number, {}});
        platform::LineSettings line;
        // Starting from the settings in force lets each request change one field and keep the
        // others.
        if (device) device->getLineSettings(line);
        switch (command) {
        case r::kSetBaudRate:
            if (number == 0) {  // the query: answered with the rate in force
                const uint32_t b = device ? line.baudRate : 9600;
                answer(command, {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                                 static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)});
                return;
            }
            line.baudRate = number;
            break;
        case r::kSetDataSize:
            if (number != 0) line.byteSize = static_cast<uint8_t>(number);
            break;
        case r::kSetParity:
            if (number != 0) line.parity = number == r::kParityOdd ? platform::Parity::Odd
                                           : number == r::kParityEven ? platform::Parity::Even
                                                                      : platform::Parity::None;
            break;
        case r::kSetStopSize:
            if (number != 0) line.stopBits = number == r::kStopTwo ? platform::StopBits::Two : platform::StopBits::One;
            break;
        case r::kSetControl:
            // The request has been recorded by now, but the lines stay as they are and no answer
            // goes out.
            if (!script_.confirmControl) return;
            if (number == r::kControlDtrOn || number == r::kControlDtrOff) line.dtr = number == r::kControlDtrOn;
            if (number == r::kControlRtsOn || number == r::kControlRtsOff) line.rts = number == r::kControlRtsOn;
            break;
        case r::kPurgeData:
            if (device) {
                uint32_t flags = 0;
                if (number & r::kPurgeReceive) flags |= platform::kPurgeRxClear | platform::kPurgeRxAbort;
                if (number & r::kPurgeTransmit) flags |= platform::kPurgeTxClear | platform::kPurgeTxAbort;
                device->purge(flags);
            }
            if (script_.confirmPurge) answer(command, value);
            return;
        default: return;  // not answered, as a server that does not know it
        }
        // Applied before the confirmation is sent, so a client that has the answer can rely on the
        // request having reached the interface.
        if (device) device->setLineSettings(line);
        answer(command, value);
    };

    // The parser's state lives outside the receive loop, so a sequence split between two reads
    // resumes where it stopped.
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac } state = State::Data;
    uint8_t verb = 0;
    uint8_t sbOption = 0;
    r::Bytes sb;
    for (;;) {
        const long n = receiveBytes(s, chunk, sizeof chunk);
        if (n <= 0) break;
        r::Bytes data;
        auto flushData = [&] {
            if (data.empty()) return;
            // Recorded before it is written, so the event is already in the log when the
            // interface's reply reaches the client.
            record({0, 0, data});
            if (device) device->write(data.data(), data.size());
            data.clear();
        };
        for (long i = 0; i < n; ++i) {
            const uint8_t b = chunk[i];
            switch (state) {
            case State::Data:
                if (b == r::kIac) state = State::Iac;
                else data.push_back(b);
                break;
            case State::Iac:
                if (b == r::kIac) {
                    data.push_back(b);
                    state = State::Data;
                } else if (b >= r::kWill) {
                    verb = b;
                    state = State::Verb;
                } else {
                    state = b == r::kSb ? State::SbOption : State::Data;
                }
                break;
            case State::Verb: {
                // Only WILL and DO are answered; WONT and DONT leave the reply empty, which keeps
                // the two sides from answering each other endlessly.
                r::Bytes reply;
                const bool known = b == r::kOptionBinary || b == r::kOptionSuppressGoAhead;
                if (verb == r::kWill)
                    r::appendOption(reply, (known || (b == r::kOptionComPort && script_.takeComPort)) ? r::kDo : r::kDont, b);
                else if (verb == r::kDo)
                    r::appendOption(reply, known ? r::kWill : r::kWont, b);
                if (!reply.empty()) sendBytes(reply);
                state = State::Data;
                break;
            }
            case State::SbOption:
                sbOption = b;
                sb.clear();
                state = State::Sb;
                break;
            case State::Sb:
                if (b == r::kIac) state = State::SbIac;
                else sb.push_back(b);
                break;
            case State::SbIac:
                // A doubled IAC is one literal byte of the value; any other byte ends the
                // subnegotiation, and only SE lets it act.
                if (b == r::kIac) {
                    sb.push_back(b);
                    state = State::Sb;
                } else {
                    // The data before a request reaches the interface before it acts.
                    flushData();
                    if (b == r::kSe && sbOption == r::kOptionComPort && !sb.empty())
                        applyRequest(sb[0], r::Bytes(sb.begin() + 1, sb.end()));
                    state = State::Data;
                }
                break;
            }
        }
        // Data does not wait for the next receive, which might not come until the interface has
        // replied.
        flushData();
    }
    // The forwarder uses the device and this function's locals by reference, so it must have ended
    // before the device closes and they go out of scope.
    done.store(true);
    if (forwarder.joinable()) forwarder.join();
    if (device) device->close();
}

}  // namespace test_support
