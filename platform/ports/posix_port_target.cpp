// The port target on POSIX systems: a device's identity from stat() and sysfs, the
// other openers from the process table (/proc/PID/fd), and the reservation as an
// flock on a lock file.
#include "platform/ports/port_target_system.h"

#include "platform/system/environment.h"
#include "platform/ports/posix_sysfs_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return {};
    return resolved;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string linkTarget(const std::string& link) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The file's first line, without its end.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool allDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Letters, digits, '.', '-' and '_' as they are; everything else as '_'.  Long keys
// keep their start and a digest of the whole.
std::string lockFileName(const std::string& key) {
    std::string name;
    for (const unsigned char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        name += plain ? static_cast<char>(c) : '_';
    }
    if (name.size() > 100) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (const unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
        name = name.substr(0, 80) + "-" + std::to_string(hash);
    }
    if (name.front() == '.') name.front() = '_';
    return name + ".lock";
}

// The folder for the lock files: made when missing (the shared one under /tmp open
// to every user, sticky), and refused when it is a link or no folder.
bool prepareFolder(const std::string& folder, bool shared, std::string& why) {
    if (::mkdir(folder.c_str(), shared ? 01777 : 0700) == 0) {
        if (shared) ::chmod(folder.c_str(), 01777);  // past the umask
    } else if (errno != EEXIST) {
        why = "the run reservation cannot be made in " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "the run reservation cannot be made: " + folder + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

bool readDeviceIdentity(PortTarget& target) {
    struct stat st {};
    if (::stat(target.device.c_str(), &st) != 0) return false;
    const std::string real = realPath(target.device);
    target.reservationKey = real.empty() ? target.device : real;
    if (!S_ISCHR(st.st_mode)) {
        // Not a device the system numbers (a test's plain file): the path is all there is.
        target.identity = target.reservationKey;
        return true;
    }
    target.identity = "device " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    SysfsUsbIdentity usb;
    if (sysfsUsbIdentity(sysfsRoot(), baseName(target.reservationKey), usb)) {
        target.usbVendor = usb.vendor;
        target.usbProduct = usb.product;
        target.usbSerial = usb.serial;
        target.usbBusPath = usb.busPath;
        // The adapter, not its device number: a path that follows the adapter
        // (/dev/serial/by-id/...) still leads to it after it was numbered afresh.
        target.identity = "USB " + usb.vendor + ":" + usb.product + " serial " + usb.serial + " at " + usb.busPath;
        // The same adapter by whichever path it is reached.
        target.reservationKey = "usb-" + usb.vendor + "-" + usb.product + "-" +
                                (usb.serial.empty() ? usb.busPath : usb.serial);
    }
    return true;
}

std::vector<PortHolder> findPortHolders(const std::string& device) {
    std::vector<PortHolder> holders;
    // Only a path names a file a process can hold; a backend's name is none.
    if (device.empty() || device.front() != '/') return holders;
    const std::string real = realPath(device);
    if (real.empty()) return holders;
    // A pseudo-terminal's slave "/dev/pts/N": the process holding the master of pty N
    // is the far end of the line, not another opener.
    std::string ptyIndex;
    if (real.rfind("/dev/pts/", 0) == 0) ptyIndex = real.substr(9);
    const long self = static_cast<long>(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    while (const dirent* entry = ::readdir(proc)) {
        if (!allDigits(entry->d_name)) continue;
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid == self) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds) continue;  // another user's process, or gone
        bool holds = false;
        bool farEnd = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (!allDigits(fd->d_name)) continue;
            const std::string target = linkTarget(base + "/fd/" + fd->d_name);
            if (target == real) holds = true;
            if (!ptyIndex.empty() && target == "/dev/ptmx") {
                std::ifstream info(base + "/fdinfo/" + fd->d_name);
                std::string line;
                while (std::getline(info, line)) {
                    if (line.rfind("tty-index:", 0) != 0) continue;
                    const auto digits = line.find_first_of("0123456789");
                    if (digits != std::string::npos && line.substr(digits) == ptyIndex) farEnd = true;
                }
            }
        }
        ::closedir(fds);
        if (holds && !farEnd) holders.push_back({pid, firstLine(base + "/comm")});
    }
    ::closedir(proc);
    return holders;
}

std::string reservationFolder() {
    const std::string runtime = environmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && runtime.front() == '/' && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return runtime + "/quillon-upgrade-locks";
    return "/tmp/quillon-upgrade-locks";
}

std::function<void()> takeReservationLock(const PortTarget& target, std::string& why) {
    const std::string folder = reservationFolder();
    if (!prepareFolder(folder, folder.rfind("/tmp/", 0) == 0, why)) return {};
    const std::string path = folder + "/" + lockFileName(target.reservationKey);
    // Never through a link: a link planted in a shared folder would make us create or
    // truncate a file elsewhere.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "the run reservation " + path + " cannot be made: " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "the run reservation " + path + " is not a plain file";
        return {};
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (error == EWOULDBLOCK) {
            const std::string pid = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
            why = target.Describe() + " is in use by another quillon-upgrade run";
            if (!pid.empty() && pid.find_first_not_of("0123456789\n") == std::string::npos)
                why += " (pid " + pid.substr(0, pid.find('\n')) + ")";
        } else {
            why = "the run reservation " + path + " cannot be locked: " + std::strerror(error);
        }
        return {};
    }
    // Who holds it, for the message a second run gives.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return [fd] {
        // The file stays: removing it would let a run that opened it just before lock
        // a file no other run finds.
        [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
        ::close(fd);
    };
}

}  // namespace platform
