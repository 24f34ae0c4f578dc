// The forwarding system calls of the POSIX serial device and the switch that lets a
// test put its own in their place.
#include "platform/comm/posix_sys.h"

#include "platform/system/file_read.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace platform {

int PosixSys::open(const char* path, int flags) { return ::open(path, flags); }
int PosixSys::close(int fd) { return ::close(fd); }
ssize_t PosixSys::read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}
ssize_t PosixSys::write(int fd, const void* data, std::size_t count) {
    return ::write(fd, data, count);
}
int PosixSys::ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
int PosixSys::poll(pollfd* fds, nfds_t count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
}
int PosixSys::tcgetattr(int fd, termios* attributes) { return ::tcgetattr(fd, attributes); }
int PosixSys::tcsetattr(int fd, int when, const termios* attributes) {
    return ::tcsetattr(fd, when, attributes);
}
int PosixSys::tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
int PosixSys::flock(int fd, int operation) { return ::flock(fd, operation); }
int PosixSys::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int PosixSys::eventfd(unsigned int initial, int flags) { return ::eventfd(initial, flags); }
int PosixSys::stat(const char* path, struct stat* info) { return ::stat(path, info); }
std::string PosixSys::lockTable() {
    const FileReadResult table = readRegularFile("/proc/locks", 16u << 20);
    return table.ok() ? table.content : std::string();
}

namespace {
PosixSys g_forwarding;
std::atomic<PosixSys*> g_sys{&g_forwarding};
}  // namespace

PosixSys& posixSys() { return *g_sys.load(std::memory_order_acquire); }

void setPosixSys(PosixSys* sys) {
    g_sys.store(sys ? sys : &g_forwarding, std::memory_order_release);
}

}  // namespace platform
