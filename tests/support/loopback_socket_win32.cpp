// The fake server's sockets on Winsock (see loopback_socket.h).
#include "tests/support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace test_support {

namespace {
// Winsock must be initialised before any socket call. The static local runs WSAStartup once, even
// with concurrent callers, and keeps the result, so a failed start is not retried.
bool started() {
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}
}  // namespace

SocketHandle listenOnLoopback(uint16_t& port) {
    if (!started()) return kNoSocket;
    // The no-inherit flag keeps child processes from holding the socket open after this process
    // closes it.
    const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return kNoSocket;
    // Port 0 in the zeroed address asks the system for a free port, which getsockname reports
    // below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    port = ntohs(a.sin_port);
    return static_cast<SocketHandle>(s);
}

// Nothing is retried here: any failure, including the listener being closed by stopListening,
// comes back as kNoSocket.
SocketHandle acceptConnection(SocketHandle listener) {
    const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

bool sendAllBytes(SocketHandle s, const uint8_t* data, std::size_t count) {
    while (count > 0) {
        // Winsock takes the length as an int, so a larger count is capped and the loop sends the
        // rest: 3221225472 bytes are offered as at most 2147483647 first, leaving 1073741825 if
        // all of those are taken.
        const int n = send(static_cast<SOCKET>(s), reinterpret_cast<const char*>(data),
                           static_cast<int>(count > INT_MAX ? INT_MAX : count), 0);
        if (n <= 0) return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long receiveBytes(SocketHandle s, uint8_t* buffer, std::size_t size) {
    // Capping the size only shortens this one read; the caller already has to accept fewer bytes
    // than it asked for.
    const int n = recv(static_cast<SOCKET>(s), reinterpret_cast<char*>(buffer),
                       static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

void shutdownSocket(SocketHandle s) { shutdown(static_cast<SOCKET>(s), SD_BOTH); }
void closeSocket(SocketHandle s) { closesocket(static_cast<SOCKET>(s)); }
// Winsock releases a blocked accept when the socket is closed.
void stopListening(SocketHandle listener) { closesocket(static_cast<SOCKET>(listener)); }

}  // namespace test_support
