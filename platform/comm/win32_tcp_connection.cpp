// The TCP connection on Winsock (see tcp_connection.h).  Winsock is started once, on
// the first connection, and left running for the life of the process.
#include "platform/comm/tcp_connection.h"

#include "platform/comm/deadline.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace platform {

namespace {

// Resolves a host name and opens a blocking TCP stream with a bounded connect time. connectTcp
// resolves the host, then hands the addresses in turn to connectOne, which connects in
// non-blocking mode and returns a blocking socket for Win32TcpConnection to own. Failures travel
// out through a NetFailure: the caller's own while connecting, the connection's mutex-guarded copy
// afterwards. shutdown may come from another thread to release a blocked receive, so two atomic
// flags record that the stream is ended and that the handle has been closed.
constexpr DWORD kSendTimeoutMs = 5000;

std::string winsockText(int code) {
    char* text = nullptr;
    // The system allocates the buffer, so the address of the pointer is passed and LocalFree must
    // release it. Inserts are ignored because no arguments are supplied for them.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "Winsock error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

void setFailure(NetFailure& failure, ConnectResult result, int code) {
    failure.result = result;
    failure.code = code;
    failure.text = winsockText(code);
}

bool startWinsock(NetFailure& failure) {
    // The static initialiser runs once even when threads race here. Its result is kept, so a
    // failed start is reported again on later calls, not retried.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started == 0) return true;
    setFailure(failure, ConnectResult::Failed, started);
    return false;
}

// Frees the resolver's list on every way out of the functions that hold one.
struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list) freeaddrinfo(list);
    }
};

bool resolve(const std::string& host, uint16_t port, AddressList& addresses, NetFailure& failure) {
    if (!startWinsock(failure)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.list);
    if (rc == 0 && addresses.list) return true;
    // A lookup that succeeds with an empty list has no code of its own, so it is reported as host
    // not found.
    setFailure(failure, ConnectResult::NotResolved, rc ? rc : WSAHOST_NOT_FOUND);
    return false;
}

class Win32TcpConnection final : public TcpConnection {
public:
    explicit Win32TcpConnection(SOCKET s) : socket_(s) {}
    ~Win32TcpConnection() override {
        // The exchange lets only one of shutdown and the destructor close the handle; a second
        // close could hit a new socket that was given the same value.
        if (!closed_.exchange(true)) closesocket(socket_);
    }

    bool sendAll(const uint8_t* data, std::size_t count) override {
        std::size_t sent = 0;
        while (sent < count) {
            if (shut_.load()) return note(WSAESHUTDOWN);  // the socket may be closed already
            // send takes an int length and may accept less than asked, so the loop advances by
            // what was really taken.
            const std::size_t chunk = std::min<std::size_t>(count - sent, INT_MAX);
            const int n = send(socket_, reinterpret_cast<const char*>(data + sent), static_cast<int>(chunk), 0);
            if (n == SOCKET_ERROR) return note(WSAGetLastError());
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    long receive(uint8_t* buffer, std::size_t size) override {
        if (shut_.load()) return -1;
        const int n = recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        if (n == SOCKET_ERROR) {
            note(WSAGetLastError());
            return -1;
        }
        // Zero means the peer ended the stream in order. Once shutdown has been called, even
        // received bytes are dropped and -1 returned.
        return shut_.load() ? -1 : n;
    }

    // Winsock cancels a blocked receive when the socket is closed; a shutdown alone
    // need not release it.
    void shutdown() override {
        shut_.store(true);
        ::shutdown(socket_, SD_BOTH);
        if (!closed_.exchange(true)) closesocket(socket_);
    }

    NetFailure lastError() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    // Returns false so that sendAll can record the failure and return in one statement.
    bool note(int code) {
        std::lock_guard lock(mutex_);
        setFailure(error_, ConnectResult::Failed, code);
        return false;
    }

    const SOCKET socket_;
    std::atomic<bool> shut_{false};
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;
    NetFailure error_;
};

SOCKET connectOne(const addrinfo& a, SteadyClock::time_point deadline, NetFailure& failure) {
    const SOCKET s = WSASocketW(a.ai_family, a.ai_socktype, a.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        setFailure(failure, ConnectResult::Failed, WSAGetLastError());
        return INVALID_SOCKET;
    }
    // A blocking connect would wait for the system's own timeout; non-blocking, select can hold it
    // to the deadline.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int error = 0;
    if (connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == SOCKET_ERROR) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            // Winsock reports a failed connect in the exception set, not the writable one, so
            // watching only the latter would turn a refusal into a timeout.
            FD_SET(s, &failed);
            const auto left = msLeftUntil(deadline);
            // Whole seconds and the rest in microseconds: 2500 ms left gives 2 and 500000.
            timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
            const int ready = select(0, nullptr, &writable, &failed, &wait);
            if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (ready == SOCKET_ERROR) {
                error = WSAGetLastError();
            } else {
                int size = sizeof error;
                // error still holds WSAEWOULDBLOCK here; SO_ERROR supplies the real outcome, zero
                // when connected.
                error = 0;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
                    error = WSAGetLastError();
                if (error == 0 && FD_ISSET(s, &failed)) error = WSAECONNREFUSED;
            }
        }
    }
    if (error != 0) {
        setFailure(failure,
                   error == WSAECONNREFUSED ? ConnectResult::Refused
                   : error == WSAETIMEDOUT  ? ConnectResult::TimedOut
                                            : ConnectResult::Failed,
                   error);
        closesocket(s);
        return INVALID_SOCKET;
    }
    // sendAll and receive take any socket error as a failure, so the socket must block again.
    nonBlocking = 0;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // Winsock expects this timeout as a DWORD in milliseconds, not a timeval.
    const DWORD sendTimeout = kSendTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
    return s;
}

}  // namespace

// Gives the first resolved address in numeric form, with no reverse lookup; an empty string means
// failure is filled in.
std::string resolveHostAddress(const std::string& host, uint16_t port, NetFailure& failure) {
    AddressList addresses;
    if (!resolve(host, port, addresses, failure)) return {};
    char text[NI_MAXHOST] = {};
    const addrinfo& a = *addresses.list;
    if (getnameinfo(a.ai_addr, static_cast<socklen_t>(a.ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        setFailure(failure, ConnectResult::NotResolved, WSAGetLastError());
        return {};
    }
    return text;
}

std::unique_ptr<TcpConnection> connectTcp(const std::string& host, uint16_t port,
                                          std::chrono::milliseconds timeout, NetFailure& failure) {
    AddressList addresses;
    if (!resolve(host, port, addresses, failure)) return nullptr;
    // One deadline covers the whole address list, and it starts after the name lookup, whose time
    // is not counted.
    const auto deadline = deadlineAfter(timeout);
    for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
        const SOCKET s = connectOne(*a, deadline, failure);
        if (s != INVALID_SOCKET) return std::make_unique<Win32TcpConnection>(s);
        // After a timeout no time is left for further addresses; a refusal or other failure moves
        // on to the next. failure keeps the latest failed attempt even when a later address
        // connects, so the returned pointer is what tells success.
        if (failure.result == ConnectResult::TimedOut) break;
    }
    return nullptr;
}

}  // namespace platform
