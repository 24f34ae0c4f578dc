// Closing an owned descriptor.
#include "platform/system/posix_fd.h"

#include "platform/comm/posix_sys.h"

#include <unistd.h>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
        sys_ = other.sys_;
    }
    return *this;
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno;
        // Not retried: the descriptor is released even when close reports EINTR.
        if (sys_) sys_->close(fd_);
        else ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

}  // namespace platform
