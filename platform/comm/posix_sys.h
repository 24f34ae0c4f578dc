// The system calls of the POSIX serial device, behind one small interface, so that
// tests can make the real device code meet EINTR, short reads and writes and
// failures it would otherwise only see on a real line.  PosixSys forwards every call
// to the operating system; a test derives from it, overrides the calls it wants to
// disturb and installs the object with ScopedPosixSys before opening a device.
//
// A device keeps the PosixSys that was installed when it was opened for its whole
// life, so the object must outlive every device opened while it was installed.
//
// Thread safety: posixSys() may be called from any thread; setPosixSys() is meant
// for the start of a test, before devices are opened.  PosixSys itself holds no
// state; a test's override must be safe for the threads its test uses.
#pragma once

#include "platform/system/posix_fd.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

class PosixSys {
public:
    virtual ~PosixSys() = default;

    // Each call has the meaning and the return convention of the system call of the
    // same name: -1 with errno set on failure.
    virtual int open(const char* path, int flags);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* data, std::size_t count);
    virtual int ioctl(int fd, unsigned long request, void* arg);
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);
    virtual int tcgetattr(int fd, termios* attributes);
    virtual int tcsetattr(int fd, int when, const termios* attributes);
    virtual int tcflush(int fd, int queue);
    virtual int flock(int fd, int operation);
    virtual int fstat(int fd, struct stat* info);
    // An eventfd (flags as for eventfd(2)), the wake-up channel of an event wait.
    virtual int eventfd(unsigned int initial, int flags);
    virtual int stat(const char* path, struct stat* info);
    // The kernel's table of file locks (/proc/locks); "" when it cannot be read.
    virtual std::string lockTable();
};

// The calls in use; the forwarding PosixSys unless a test installed another.
PosixSys& posixSys();
// Installs `sys` (not owned); nullptr restores the forwarding one.
void setPosixSys(PosixSys* sys);

class ScopedPosixSys {
public:
    explicit ScopedPosixSys(PosixSys& sys) { setPosixSys(&sys); }
    ~ScopedPosixSys() { setPosixSys(nullptr); }
    ScopedPosixSys(const ScopedPosixSys&) = delete;
    ScopedPosixSys& operator=(const ScopedPosixSys&) = delete;
};

}  // namespace platform
