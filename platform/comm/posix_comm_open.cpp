// Opening a termios port: the device opened non-blocking and exclusively, checked to
// be a terminal, put in raw mode, and every way this can fail turned into a
// CommFailure that names the port and says what the user can do about it.
#include "platform/comm/posix_comm_open.h"
#include "platform/comm/comm_system.h"

#include "platform/comm/port_permission_advice.h"
#include "platform/comm/posix_comm_device.h"
#include "platform/comm/posix_exclusive.h"
#include "platform/comm/posix_sys.h"
#include "platform/comm/posix_termios.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include <system_error>
#include <vector>

namespace platform {

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

std::unique_ptr<CommDevice> fail(CommFailure* failure, CommErrorKind kind, int error,
                                 std::string message) {
    if (failure) {
        failure->kind = kind;
        failure->sysError = error;
        failure->message = std::move(message);
    }
    return nullptr;
}

std::unique_ptr<CommDevice> failBusy(CommFailure* failure, const std::string& path, int error) {
    return fail(failure, CommErrorKind::Busy, error,
                "the port " + path + " is in use by another program");
}

// Whether some process holds our flock on the device, from the kernel's lock table.
// True when it cannot be told, so that only a sure answer changes the message.
bool heldByAnyProgramOfOurs(PosixSys& sys, const std::string& path) {
    struct stat info {};
    if (sys.stat(path.c_str(), &info) != 0) return true;
    const std::string table = sys.lockTable();
    if (table.empty()) return true;
    // A line: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", the file named by the
    // major and minor number of its file system (hexadecimal) and its inode.
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::string_view line(table.data() + start, end - start);
        // A line with "->" is a process waiting for the lock, not holding it.
        const bool holder = line.find("FLOCK") != std::string_view::npos &&
                            line.find("->") == std::string_view::npos;
        if (holder && line.find(id) != std::string_view::npos) return true;
        start = end + 1;
    }
    return false;
}

std::unique_ptr<CommDevice> failStaleExclusive(CommFailure* failure, const std::string& path,
                                               int error) {
    return fail(failure, CommErrorKind::Failed, error,
                "the port " + path +
                    " refuses to be opened (exclusive mode), but no Quillon program holds "
                    "it: a run that was killed may have left it so; unplug and plug in the "
                    "adapter (for a pseudo-terminal, restart the program that provides it)");
}

std::unique_ptr<CommDevice> failNotSerial(CommFailure* failure, const std::string& path,
                                          int error) {
    return fail(failure, CommErrorKind::NotSerial, error, path + " is not a serial device");
}

std::unique_ptr<CommDevice> failOpen(CommFailure* failure, const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return fail(failure, CommErrorKind::NotFound, error,
                    "the port " + path + " does not exist (" + errorText(error) + ")");
    case EACCES:
    case EPERM: {
        std::string message = "no permission to open " + path;
        const std::string advice = portPermissionAdviceFor(path);
        if (!advice.empty()) message += ": " + advice;
        return fail(failure, CommErrorKind::AccessDenied, error,
                    message + " (" + errorText(error) + ")");
    }
    case EBUSY:
        return failBusy(failure, path, error);
    case EISDIR:
        return failNotSerial(failure, path, error);
    default:
        return fail(failure, CommErrorKind::Failed, error,
                    "cannot open " + path + ": " + errorText(error));
    }
}

std::unique_ptr<CommDevice> failSetUp(CommFailure* failure, const std::string& path,
                                      const char* step, int error) {
    return fail(failure, CommErrorKind::Failed, error,
                "cannot prepare " + path + " (" + step + "): " + errorText(error));
}

}  // namespace

std::unique_ptr<CommDevice> openPosixCommDevice(const std::string& path, CommFailure* failure) {
    if (failure) *failure = CommFailure{};
    if (path.empty())
        return fail(failure, CommErrorKind::NotFound, 0, "no port name was given");
    PosixSys& sys = posixSys();

    // Non-blocking: neither the open (a modem line waiting for carrier) nor any later
    // read or write may block; every wait of ours is a poll() with a deadline.
    UniqueFd fd(retryOnEintr([&] {
                    return sys.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                }),
                &sys);
    if (!fd) {
        const int error = errno;
        // TIOCEXCL refuses every opener but root with EBUSY, also when the program
        // that set it is gone (a killed program cannot release it).
        if (error == EBUSY && !heldByAnyProgramOfOurs(sys, path))
            return failStaleExclusive(failure, path, error);
        return failOpen(failure, path, error);
    }

    struct stat info {};
    if (sys.fstat(fd.get(), &info) != 0) return failSetUp(failure, path, "status", errno);
    if (!S_ISCHR(info.st_mode)) return failNotSerial(failure, path, 0);
    termios attributes{};
    if (retryOnEintr([&] { return sys.tcgetattr(fd.get(), &attributes); }) != 0) {
        const int error = errno;
        if (error == ENOTTY || error == EINVAL) return failNotSerial(failure, path, error);
        return failSetUp(failure, path, "line settings", error);
    }

    // Exclusive use.  TIOCEXCL refuses later opens of the terminal, but not to root;
    // the lock refuses a second opener whoever it is, including another handle of
    // this process (the lock belongs to the open file, not to the process).
    if (retryOnEintr([&] { return sys.flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) return failBusy(failure, path, error);
        return failSetUp(failure, path, "lock", error);
    }

    // Devices without modem lines (pseudo-terminals, some adapters) answer the
    // status query with ENOTTY or EINVAL; their DTR and RTS changes become no-ops.
    int modemStatus = 0;
    const bool modemLines =
        retryOnEintr([&] { return sys.ioctl(fd.get(), TIOCMGET, &modemStatus); }) == 0;
    LineSettings settings = lineFormatOf(attributes, LineSettings{});
    if (modemLines) {
        settings.dtr = (modemStatus & TIOCM_DTR) != 0;
        settings.rts = (modemStatus & TIOCM_RTS) != 0;
    }

    // Raw from the first byte on; the speed and format stay as the driver had them
    // until the caller sets its own.
    makeRaw(attributes);
    if (retryOnEintr([&] { return sys.tcsetattr(fd.get(), TCSANOW, &attributes); }) != 0)
        return failSetUp(failure, path, "raw mode", errno);

    UniqueFd wake(sys.eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), &sys);
    if (!wake) return failSetUp(failure, path, "event wake-up", errno);

    // Last, so that no failure above leaves the terminal in exclusive mode; listed so
    // that a termination signal releases it too.
    if (retryOnEintr([&] { return sys.ioctl(fd.get(), TIOCEXCL, nullptr); }) == 0)
        holdExclusive(fd.get());
    return std::make_unique<PosixCommDevice>(sys, path, fd.release(), wake.release(), settings,
                                             modemLines);
}

std::unique_ptr<CommDevice> openSystemCommDevice(const std::string& path, CommFailure* failure) {
    return openPosixCommDevice(path, failure);
}

}  // namespace platform
