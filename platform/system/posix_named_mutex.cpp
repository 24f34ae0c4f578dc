// The named single-instance mutex as an flock on a file of the user's runtime
// directory.  flock belongs to the open file description, so the kernel releases it
// when the descriptor is closed, which also happens when the process crashes.
#include "platform/system/system.h"

#include "platform/system/posix_fd.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct NamedMutex::Held {
    UniqueFd fd;  // the flock goes with the descriptor
};

namespace {

// The name made safe for a file name, and kept distinct from every other name:
// letters, digits, '-' and '.' stay, every other byte becomes %XX.
std::string fileSafe(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

bool isDirectory(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string NamedMutex::lockPathFor(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isDirectory(runtime))
        return std::string(runtime) + "/quillon-" + fileSafe(name) + ".lock";
    // /tmp is shared by every user: the user id in the name keeps users apart, and
    // create() refuses a file that another user made.
    return "/tmp/quillon-" + std::to_string(geteuid()) + "-" + fileSafe(name) + ".lock";
}

std::unique_ptr<NamedMutex> NamedMutex::create(std::string_view name, Outcome* outcome) {
    auto fail = [&](Outcome o) {
        if (outcome) *outcome = o;
        return std::unique_ptr<NamedMutex>();
    };
    const std::string path = lockPathFor(name);
    // O_NOFOLLOW: a link planted in /tmp must not make us create or lock another file.
    UniqueFd fd(retryOnEintr(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
    if (!fd) return fail(Outcome::Failed);

    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return fail(Outcome::Failed);
    if (retryOnEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return fail(errno == EWOULDBLOCK ? Outcome::AlreadyExists : Outcome::Failed);
    if (outcome) *outcome = Outcome::Acquired;
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::make_unique<Held>(Held{std::move(fd)})));
}

NamedMutex::NamedMutex(std::unique_ptr<Held> held) : held_(std::move(held)) {}

NamedMutex::~NamedMutex() { release(); }

void NamedMutex::release() {
    // The file stays: removing it could let two processes lock two different files
    // of the same name at once (one opened the old file just before it went).
    held_.reset();
}

}  // namespace platform
