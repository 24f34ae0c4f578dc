// The named single-instance mutex on Windows: a mutex object of the session's
// namespace (see lockPathFor).  CreateMutexW hands back the existing object with
// ERROR_ALREADY_EXISTS when the name is in use, also to a second call of the same
// process, so that call finds the name taken as on POSIX.  The system closes the handle, and with the
// last handle the name goes, when the process ends, however it ends.
#include "platform/system/system.h"

#include "platform/system/win32_text.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

struct NamedMutex::Held {
    explicit Held(HANDLE h) : handle(h) {}
    ~Held() { CloseHandle(handle); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    HANDLE handle;
};

// The object's name: the name itself, in the session's namespace.  A set
// XDG_RUNTIME_DIR (Windows sets none; the tests' sandboxes do) scopes it, as it
// scopes the lock file on POSIX systems, so that tests running at once each have
// names of their own.  A backslash would name a namespace: it becomes '/'.
std::string NamedMutex::lockPathFor(std::string_view name) {
    std::string object(name);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        std::string scope = runtime;
        for (char& c : scope)
            if (c == '\\') c = '/';
        object += " @ " + scope;
    }
    return object;
}

std::unique_ptr<NamedMutex> NamedMutex::create(std::string_view name, Outcome* outcome) {
    auto result = [&](Outcome o) {
        if (outcome) *outcome = o;
        return std::unique_ptr<NamedMutex>();
    };
    // An empty name would make an unnamed mutex, which no second copy could find.
    if (name.empty()) return result(Outcome::Failed);
    HANDLE handle = CreateMutexW(nullptr, FALSE, wideFromUtf8(lockPathFor(name)).c_str());
    const DWORD error = GetLastError();
    if (!handle) {
        // A mutex of that name made by another user is still a taken name; a name
        // that is no mutex's (another kind of object, a bad path) is a failure.
        return result(error == ERROR_ACCESS_DENIED ? Outcome::AlreadyExists : Outcome::Failed);
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return result(Outcome::AlreadyExists);
    }
    if (outcome) *outcome = Outcome::Acquired;
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::make_unique<Held>(handle)));
}

NamedMutex::NamedMutex(std::unique_ptr<Held> held) : held_(std::move(held)) {}

NamedMutex::~NamedMutex() { release(); }

void NamedMutex::release() { held_.reset(); }

}  // namespace platform
