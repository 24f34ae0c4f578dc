// A TCP connection to a serial server: the only socket code of the program, one file
// per system (posix_tcp_connection.cpp, win32_tcp_connection.cpp).  The program only
// connects; it never listens.
//
// Thread safety: one thread may receive while another sends; shutdown() may be
// called from any thread and releases a pending receive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class ConnectResult { Ok, NotResolved, Refused, TimedOut, Failed };

struct NetFailure {
    ConnectResult result = ConnectResult::Ok;
    int code = 0;      // errno, the resolver's code or the Winsock code
    std::string text;  // the system's words for it
};

class TcpConnection {
public:
    virtual ~TcpConnection() = default;
    // Sends every byte; false when the connection failed (lastError).  Gives up when
    // the server takes nothing for the send time-out.
    virtual bool sendAll(const uint8_t* data, std::size_t count) = 0;
    // Blocks until bytes come: their count, 0 when the server closed the connection,
    // -1 when it failed or was shut down.
    virtual long receive(uint8_t* buffer, std::size_t size) = 0;
    // Ends the connection both ways; a pending receive returns.
    virtual void shutdown() = 0;
    virtual NetFailure lastError() const = 0;
};

// The numeric address (the resolver's first answer) of `host`; "" with the reason.
std::string resolveHostAddress(const std::string& host, uint16_t port, NetFailure& failure);

// Connects to `host` (a name or a numeric address) within `timeout`, TCP_NODELAY on;
// null with the reason.  A refused connection fails at once.
std::unique_ptr<TcpConnection> connectTcp(const std::string& host, uint16_t port,
                                          std::chrono::milliseconds timeout, NetFailure& failure);

}  // namespace platform
