// A fake serial server for tests: telnet with the COM-PORT-OPTION on 127.0.0.1, on an
// ephemeral port, for the cases a real server cannot be made to produce.  It takes
// one connection at a time; each connection opens the port `target` names (the
// simulated interface, "sim:forte") and forwards the data bytes both ways, applies
// SET-BAUDRATE .. SET-STOPSIZE, SET-CONTROL (DTR, RTS) and PURGE-DATA to it, and
// answers as the script says.  Without a target it forwards nothing and answers all
// the same.
//
// It records what arrived, in order: each COM-PORT request and each run of data bytes.
//
// Thread safety: the accessors may be called from any thread while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct FakeServerScript {
    std::string target;            // the port the data bytes go to, "" for none
    bool negotiate = true;         // false: accepts and never sends a byte
    bool takeComPort = true;       // false: answers WILL COM-PORT-OPTION with DONT
    bool confirmControl = true;    // false: leaves SET-CONTROL unanswered (no modem lines)
    bool confirmPurge = true;
    // Closes the connection once this many data bytes went to the client, counted
    // over all connections, and stops listening: the server is gone (0: never).
    uint64_t closeAfterBytesToClient = 0;
    // Sent raw once the connection is accepted (malformed negotiation).
    std::vector<uint8_t> rawAfterAccept;
    // The first this many connections are turned away as ser2net turns away a client
    // while the port's previous connection is still open: "Port already in use",
    // then closed.
    int turnAway = 0;
};

struct FakeServerEvent {
    uint8_t command = 0;         // the COM-PORT command; 0 for data
    uint32_t value = 0;          // its value as a big-endian number
    std::vector<uint8_t> data;   // the data bytes of a run of them
    bool operator==(const FakeServerEvent&) const = default;
};

class FakeRfc2217Server {
public:
    explicit FakeRfc2217Server(FakeServerScript script);
    ~FakeRfc2217Server();
    FakeRfc2217Server(const FakeRfc2217Server&) = delete;
    FakeRfc2217Server& operator=(const FakeRfc2217Server&) = delete;

    bool listening() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

    std::vector<FakeServerEvent> events() const;
    // The COM-PORT requests alone, in order.
    std::vector<FakeServerEvent> requests() const;
    int connections() const;
    // Data bytes forwarded from the interface to the client, on every connection.
    uint64_t bytesToClient() const { return toClient_.load(); }

private:
    struct Connection;
    void acceptLoop();
    void serve(intptr_t socket);

    const FakeServerScript script_;
    intptr_t listener_;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    intptr_t current_ = -1;  // the connection being served, for the stop
    std::vector<FakeServerEvent> events_;
    int connections_ = 0;
    std::atomic<uint64_t> toClient_{0};
    std::atomic<bool> gone_{false};
    bool listenerStopped_ = false;
};

}  // namespace test_support
