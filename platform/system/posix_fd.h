// Descriptors and interrupted calls on POSIX systems: UniqueFd owns a descriptor and
// closes it on every path out of its scope, retryOnEintr repeats a call that a
// signal interrupted.  Every POSIX file of the project uses these two.
//
// Thread safety: a UniqueFd is used by one thread at a time.
#pragma once

#include <cerrno>

namespace platform {

class PosixSys;

// Runs `call` again for as long as it fails with EINTR: a signal that lands during a
// call is no failure.  (Not for close(): its descriptor is gone even when it reports
// EINTR.)
template <typename Call>
auto retryOnEintr(Call&& call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

class UniqueFd {
public:
    UniqueFd() = default;
    // Owns `fd` (-1: none).  It is closed through `sys`, the system-call seam it was
    // opened through, when one is given, else by the system directly.
    explicit UniqueFd(int fd, PosixSys* sys = nullptr) noexcept : fd_(fd), sys_(sys) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()), sys_(other.sys_) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor held, if any, and holds `fd` instead.  errno is left as
    // it was, so that closing on an error path never changes the error reported.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
    PosixSys* sys_ = nullptr;
};

}  // namespace platform
