// The pseudo-terminal pump of quillon-sim-pty.
#include "tools/sim-pty/pty_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simpty {

PtySession::PtySession(UniqueFd master, UniqueFd slave, std::string path)
    : master_(std::move(master)), slave_(std::move(slave)), slavePath_(std::move(path)) {}

std::optional<PtySession> PtySession::open(std::string& error) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return std::nullopt;
    }
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd slave(
        platform::retryOnEintr([&] { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); }));
    if (!slave) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Raw, so that the line discipline passes bytes as they are until a client
    // sets its own mode.
    termios tio{};
    if (::tcgetattr(slave.get(), &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(slave.get(), TCSANOW, &tio);
    }
    return PtySession(std::move(master), std::move(slave), name);
}

namespace {

bool writeAll(int fd, const uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = platform::retryOnEintr([&] { return ::write(fd, data, n); });
        if (w < 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

bool echo(const uint8_t* data, std::size_t count, std::vector<uint8_t>& answer) {
    answer.insert(answer.end(), data, data + count);
    return true;
}

int PtySession::serve(const Handler& handler, int stopFd) {
    uint8_t buf[4096];
    std::vector<uint8_t> answer;
    for (;;) {
        pollfd fds[2] = {{master_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (platform::retryOnEintr([&] { return ::poll(fds, 2, -1); }) < 0) return errno;
        if (fds[1].revents) return 0;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return EIO;
        // A hang-up without data would wake poll at once, again and again.
        if (!(fds[0].revents & POLLIN) && (fds[0].revents & POLLHUP)) return EIO;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n =
            platform::retryOnEintr([&] { return ::read(master_.get(), buf, sizeof buf); });
        if (n < 0) {
            if (errno == EAGAIN) continue;
            return errno;
        }
        answer.clear();
        if (!handler(buf, static_cast<std::size_t>(n), answer)) return EIO;
        if (!writeAll(master_.get(), answer.data(), answer.size())) return errno;
    }
}

}  // namespace simpty
