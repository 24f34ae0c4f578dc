// The few socket calls the fake serial server needs, on 127.0.0.1 only: listen on an
// ephemeral port, accept, send, receive, shut down.  loopback_socket_posix.cpp,
// loopback_socket_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support {

using SocketHandle = intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// A socket listening on 127.0.0.1 on a port the system chose; kNoSocket on failure.
SocketHandle listenOnLoopback(uint16_t& port);
// Blocks for the next connection; kNoSocket once the listener is shut down.
SocketHandle acceptConnection(SocketHandle listener);
bool sendAllBytes(SocketHandle s, const uint8_t* data, std::size_t count);
// The count received, 0 when closed, -1 on failure.
long receiveBytes(SocketHandle s, uint8_t* buffer, std::size_t size);
// Ends a connection both ways: a pending receive returns.  The socket stays to be
// closed by its owner.
void shutdownSocket(SocketHandle s);
void closeSocket(SocketHandle s);
// Shuts the listener and releases it: a pending accept returns.
void stopListening(SocketHandle listener);

}  // namespace test_support
