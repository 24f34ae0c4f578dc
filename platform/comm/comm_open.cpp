// Name dispatch for openCommDevice: backends by prefix, COM names through the port
// list, everything else as a device path.
#include "platform/comm/comm.h"
#include "platform/comm/comm_system.h"
#include "platform/comm/rfc2217_device.h"
#include "platform/comm/rfc2217_url.h"
#include "platform/ports/ports.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
std::mutex g_backendsMutex;
// The platform's own backend, the port on a serial server, is there from the start.
std::map<std::string, CommBackendFactory>& backends() {
    static std::map<std::string, CommBackendFactory> b = {
        {std::string(kRfc2217Prefix),
         [](const std::string& rest, CommFailure* failure) {
             return openRfc2217Device(std::string(kRfc2217Prefix) + rest, failure);
         }},
    };
    return b;
}

void fail(CommFailure* failure, CommErrorKind kind, std::string message) {
    if (!failure) return;
    failure->kind = kind;
    failure->sysError = 0;
    failure->message = std::move(message);
}
}  // namespace

void registerCommBackend(const std::string& prefix, CommBackendFactory factory) {
    std::lock_guard lock(g_backendsMutex);
    backends()[prefix] = std::move(factory);
}

std::unique_ptr<CommDevice> openCommDevice(const std::string& name, CommFailure* failure) {
    if (failure) *failure = CommFailure{};
    const std::string target = resolvePortName(name);
    if (target.empty()) {
        fail(failure, CommErrorKind::NotFound,
             "port " + name + " is not in the port list");
        return nullptr;
    }
    CommBackendFactory factory;
    std::string rest;
    {
        std::lock_guard lock(g_backendsMutex);
        for (auto& [prefix, f] : backends()) {
            if (target.compare(0, prefix.size(), prefix) == 0) {
                factory = f;
                rest = target.substr(prefix.size());
                break;
            }
        }
    }
    if (factory) return factory(rest, failure);
    // The scheme of a serial server's URL in another case ("RFC2217://").
    if (isRfc2217Name(target)) return openRfc2217Device(target, failure);
    return openSystemCommDevice(target, failure);
}

const char* toString(CommErrorKind kind) {
    switch (kind) {
    case CommErrorKind::None: return "no error";
    case CommErrorKind::NotFound: return "not found";
    case CommErrorKind::Busy: return "in use by another program";
    case CommErrorKind::AccessDenied: return "permission denied";
    case CommErrorKind::NotSerial: return "not a serial device";
    case CommErrorKind::Failed: return "failed";
    }
    return "failed";
}

}  // namespace platform
