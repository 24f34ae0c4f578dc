// The TCP connection on POSIX sockets (see tcp_connection.h).
#include "platform/comm/tcp_connection.h"

#include "platform/comm/deadline.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// How long a send waits for the server to take bytes before the connection counts
// as dead.
constexpr int kSendTimeoutMs = 5000;

std::string errnoText(int code) { return std::strerror(code); }

void setFailure(NetFailure& failure, ConnectResult result, int code, std::string text) {
    failure.result = result;
    failure.code = code;
    failure.text = std::move(text);
}

// Owns the result of getaddrinfo() and frees it on every way out of a function. Pointers into the
// list, such as `ai_addr`, are valid only while this object lives.
struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list) ::freeaddrinfo(list);
    }
};

bool resolve(const std::string& host, uint16_t port, AddressList& addresses, NetFailure& failure) {
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted. Fixing the socket type and protocol keeps the
    // lookup from listing the same address once for each kind of socket.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.list);
    if (rc == 0 && addresses.list) return true;
    // EAI_SYSTEM only says that the cause is in errno; the other codes belong to getaddrinfo() and
    // have their text from gai_strerror().
    const bool system = rc == EAI_SYSTEM;
    setFailure(failure, ConnectResult::NotResolved, system ? errno : rc,
               system ? errnoText(errno) : std::string(::gai_strerror(rc)));
    return false;
}

// Owns a connected, blocking socket. `shut_` is atomic and `error_` is guarded by `mutex_`, so
// shutdown() and lastError() may be called while another thread waits in sendAll() or receive().
// The destructor closes the descriptor, so no thread may still be inside a call by then.
class PosixTcpConnection final : public TcpConnection {
public:
    explicit PosixTcpConnection(int fd) : fd_(fd) {}
    ~PosixTcpConnection() override { ::close(fd_); }

    // True means that the system took all the bytes, not that the server has received them. After
    // false, a part may already be on its way, so sending the same data again could repeat bytes.
    bool sendAll(const uint8_t* data, std::size_t count) override {
        std::size_t sent = 0;
        while (sent < count) {
            if (shut_.load()) return note(EPIPE);
            // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which ends
            // the process by default; with it the call fails with EPIPE.
            const ssize_t n = ::send(fd_, data + sent, count - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The socket is blocking, so EAGAIN can only mean that the send timeout set in
            // connectOne() ran out, and it is recorded as ETIMEDOUT. The timeout holds for a
            // single send(): a slow server that keeps taking some bytes does not trip it.
            return note(n < 0 ? (errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno) : EPIPE);
        }
        return true;
    }

    // Returns the number of bytes received, 0 when the server closed its side, and -1 after a
    // failure or after shutdown().
    long receive(uint8_t* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n > 0) acknowledgeAtOnce();
            // A recv() woken by shutdown() returns 0, which would look as if the server had
            // closed. The flag turns that into -1, with no error recorded; bytes received after
            // the flag was set are dropped too.
            if (n >= 0) return shut_.load() ? -1 : static_cast<long>(n);
            if (errno == EINTR) continue;
            note(errno);
            return -1;
        }
    }

    // The flag is set first, so that a receive() woken by the socket's shutdown already sees it.
    // The descriptor stays open until the destructor, so its number cannot be reused under a
    // thread that is still in a call.
    void shutdown() override {
        shut_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
    }

    NetFailure lastError() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    // A server that leaves Nagle's algorithm on (ser2net does) holds the rest of an
    // answer back until its first part is acknowledged, and a delayed acknowledgement
    // costs each answer some 40 ms.  Linux turns quick acknowledgements off again by
    // itself, so they are asked for after every receive.
    void acknowledgeAtOnce() {
#ifdef TCP_QUICKACK
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
    }

    // Replaces any earlier error and returns false, so that sendAll() can record and return a
    // failure in one step.
    bool note(int code) {
        std::lock_guard lock(mutex_);
        setFailure(error_, ConnectResult::Failed, code, errnoText(code));
        return false;
    }

    const int fd_;
    std::atomic<bool> shut_{false};
    mutable std::mutex mutex_;
    NetFailure error_;
};

// One address: a non-blocking connect, waited for until the deadline; the socket
// (blocking again) or -1.
int connectOne(const addrinfo& a, SteadyClock::time_point deadline, NetFailure& failure) {
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        setFailure(failure, ConnectResult::Failed, errno, errnoText(errno));
        return -1;
    }
    // The original flags are kept so that the socket can be made blocking again once it is
    // connected, as sendAll() and receive() expect.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
        error = errno;
        // In both cases the connect goes on in the background, also after a signal interrupted it.
        // It must therefore be waited for and not called a second time.
        if (error == EINPROGRESS || error == EINTR) {
            for (;;) {
                pollfd p{fd, POLLOUT, 0};
                // The remaining time is computed anew on each round, so signals cannot stretch the
                // wait beyond the deadline. poll() takes an int, hence the cap.
                const auto left = msLeftUntil(deadline);
                const int ready = ::poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) {
                    error = ready == 0 ? ETIMEDOUT : errno;
                    break;
                }
                // A writable socket only shows that the attempt is over. SO_ERROR tells how it
                // ended and overwrites the EINPROGRESS in `error`: 0 for connected, or a code such
                // as ECONNREFUSED.
                socklen_t size = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                break;
            }
        }
    }
    if (error != 0) {
        setFailure(failure,
                   error == ECONNREFUSED ? ConnectResult::Refused
                   : error == ETIMEDOUT  ? ConnectResult::TimedOut
                                         : ConnectResult::Failed,
                   error, errnoText(error));
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    // Switches Nagle's algorithm off, so that a small write leaves at once and does not wait for
    // the acknowledgement of an earlier one.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval sendTimeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    return fd;
}

}  // namespace

// Gives the first address of the lookup as numeric text, without trying to connect to it; "" with
// `failure` set when there is none.
std::string resolveHostAddress(const std::string& host, uint16_t port, NetFailure& failure) {
    AddressList addresses;
    if (!resolve(host, port, addresses, failure)) return {};
    char text[INET6_ADDRSTRLEN] = {};
    const addrinfo& a = *addresses.list;
    const void* raw = a.ai_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a.ai_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a.ai_addr)->sin_addr);
    if (!::inet_ntop(a.ai_family, raw, text, sizeof text)) {
        setFailure(failure, ConnectResult::NotResolved, errno, errnoText(errno));
        return {};
    }
    return text;
}

// Tries the addresses in the order of the lookup and returns the first connection that succeeds.
// `failure` may still hold the error of an earlier address then, so only the returned pointer
// tells success.
std::unique_ptr<TcpConnection> connectTcp(const std::string& host, uint16_t port,
                                          std::chrono::milliseconds timeout, NetFailure& failure) {
    AddressList addresses;
    if (!resolve(host, port, addresses, failure)) return nullptr;
    // The clock starts after the lookup: `timeout` bounds the attempts on all addresses together,
    // but not the name resolution.
    const auto deadline = deadlineAfter(timeout);
    for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
        const int fd = connectOne(*a, deadline, failure);
        if (fd >= 0) return std::make_unique<PosixTcpConnection>(fd);
        // The addresses share one deadline, so after a timeout the next one is not tried. A
        // refusal or another failure moves on to the next address.
        if (failure.result == ConnectResult::TimedOut) break;
    }
    return nullptr;
}

}  // namespace platform
