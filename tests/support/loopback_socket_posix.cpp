// The fake server's sockets on POSIX (see loopback_socket.h).
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

// The address keeps port 0 from its zero initialisation, which makes bind pick a free port;
// getsockname then reads the chosen one back into the same structure. The caller's port is written
// only on success, converted from network byte order.
SocketHandle listenOnLoopback(uint16_t& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(s);
        return kNoSocket;
    }
    port = ntohs(a.sin_port);
    return s;
}

SocketHandle acceptConnection(SocketHandle listener) {
    for (;;) {
        const int s = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) return s;
        // An interrupted call, or a client that gave up while still queued, must not end the
        // accept loop. Other errors do, including the one a shut-down listener gives.
        if (errno != EINTR && errno != ECONNABORTED) return kNoSocket;
    }
}

bool sendAllBytes(SocketHandle s, const uint8_t* data, std::size_t count) {
    while (count > 0) {
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and by default kill
        // the test process; with it the call fails and the result is false. A partial send moves
        // the pointer on and loops.
        const ssize_t n = ::send(static_cast<int>(s), data, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long receiveBytes(SocketHandle s, uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(s), buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void shutdownSocket(SocketHandle s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
void closeSocket(SocketHandle s) { ::close(static_cast<int>(s)); }
// The shutdown comes first because on Linux closing a descriptor does not wake a thread already
// blocked in accept on it.
void stopListening(SocketHandle listener) {
    ::shutdown(static_cast<int>(listener), SHUT_RDWR);
    ::close(static_cast<int>(listener));
}

}  // namespace test_support
