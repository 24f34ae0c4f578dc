// Pinning a port name to a target, confirming it, and the parts of the reservation
// that every system shares (see port_target.h).
#include "platform/ports/port_target.h"

#include "platform/comm/rfc2217_url.h"
#include "platform/comm/tcp_connection.h"

#include "platform/ports/port_target_system.h"
#include "platform/ports/ports.h"
#include "platform/system/system.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace platform {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::mutex g_mutex;
// A port on a serial server is the URL itself: nothing tells one remote interface
// from another but its address, and the host name is resolved once per run.
TargetIdentityProvider serialServerIdentity() {
    TargetIdentityProvider provider;
    provider.identity = [](const std::string& rest) {
        Rfc2217Url url;
        std::string why;
        return parseRfc2217Url("rfc2217:" + rest, url, why) ? url.text() : std::string();
    };
    provider.pin = [](const std::string& rest, std::string& why) {
        Rfc2217Url url;
        if (!parseRfc2217Url("rfc2217:" + rest, url, why)) return std::string();
        NetFailure failure;
        const std::string address = resolveHostAddress(url.host, url.port, failure);
        if (address.empty()) {
            why = url.text() + ": the host name " + url.host + " does not resolve (" + failure.text + ")";
            return std::string();
        }
        url.host = address;
        return url.text();
    };
    return provider;
}

std::map<std::string, TargetIdentityProvider>& providers() {
    static std::map<std::string, TargetIdentityProvider> p = {{"rfc2217:", serialServerIdentity()}};
    return p;
}
// The reservations of interfaces that live in this process.
std::set<std::string>& localReservations() {
    static std::set<std::string> r;
    return r;
}

// "sim:forte": a word of two or more letters, digits, '-' or '_' and a colon (a drive
// letter is one letter; a path starts with a separator).
bool isBackendName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// "sim:", "rfc2217:": the backend's prefix of a name, in lower case (a URL's scheme
// is written in any case).
std::string backendPrefix(const std::string& device) {
    std::string prefix = device.substr(0, device.find(':') + 1);
    for (char& c : prefix)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return prefix;
}

// The identity of a backend's interface, by its own provider or else by its name.
bool readBackendIdentity(PortTarget& target) {
    const std::string prefix = backendPrefix(target.device);
    TargetIdentityProvider provider;
    {
        std::lock_guard lock(g_mutex);
        const auto it = providers().find(prefix);
        if (it != providers().end()) provider = it->second;
    }
    target.processLocal = provider.processLocal;
    target.reservationKey = target.device;
    if (!provider.identity) {
        target.identity = target.device;
        return true;
    }
    target.identity = provider.identity(target.device.substr(prefix.size()));
    return !target.identity.empty();
}

// The name a backend's opens use for the run, where the backend resolves it.
bool pinBackendName(PortTarget& target, std::string& why) {
    const std::string prefix = backendPrefix(target.device);
    TargetIdentityProvider provider;
    {
        std::lock_guard lock(g_mutex);
        const auto it = providers().find(prefix);
        if (it != providers().end()) provider = it->second;
    }
    if (!provider.pin) return true;
    std::string pinned = provider.pin(target.device.substr(prefix.size()), why);
    if (pinned.empty()) return false;
    target.device = std::move(pinned);
    return true;
}

bool readIdentity(PortTarget& target) {
    target.usbVendor.clear();
    target.usbProduct.clear();
    target.usbSerial.clear();
    target.usbBusPath.clear();
    target.identity.clear();
    if (isBackendName(target.device)) return readBackendIdentity(target);
    return readDeviceIdentity(target);
}

}  // namespace

std::string PortTarget::Describe() const {
    if (device.empty() || device == port) return "port " + port;
    return "port " + port + " (" + device + ")";
}

std::string PortTarget::UsbDescription() const {
    if (!isUsb()) return {};
    std::string text = "USB " + usbVendor + ":" + usbProduct;
    if (!usbSerial.empty()) text += ", serial " + usbSerial;
    if (!usbBusPath.empty()) text += ", bus path " + usbBusPath;
    return text;
}

void registerTargetIdentity(const std::string& prefix, TargetIdentityProvider provider) {
    std::lock_guard lock(g_mutex);
    providers()[prefix] = std::move(provider);
}

bool pinPortTarget(const std::string& port, PortTarget& target, std::string& why) {
    target = PortTarget{};
    target.port = port;
    std::string device = resolvePortName(port);
    if (device.empty()) {
        why = "port " + port + " is not in the port list";
        return false;
    }
    // A backend's name keeps no device prefix: it is no device of the system's.
    if (std::string_view(device).substr(0, kDevicePrefix.size()) == kDevicePrefix &&
        isBackendName(std::string_view(device).substr(kDevicePrefix.size())))
        device.erase(0, kDevicePrefix.size());
    target.device = device;
    if (isBackendName(device) && !pinBackendName(target, why)) return false;
    if (!readIdentity(target)) {
        why = target.Describe() + " is not there";
        return false;
    }
    return true;
}

bool confirmPortTarget(const PortTarget& target, std::string& why) {
    PortTarget now = target;
    if (!readIdentity(now)) {
        why = target.Describe() + " is gone: the interface this run identified is no longer there";
        return false;
    }
    if (now.identity != target.identity) {
        why = target.Describe() + " now reaches another ";
        if (target.isUsb() || now.isUsb()) {
            why += "adapter (" + (now.isUsb() ? now.UsbDescription() : std::string("no USB adapter")) +
                   ") than the one this run identified (" +
                   (target.isUsb() ? target.UsbDescription() : std::string("no USB adapter")) + ")";
        } else {
            why += "interface than the one this run identified";
        }
        return false;
    }
    if (const std::string held = describeHolders(target, findPortHolders(target.device)); !held.empty()) {
        why = held;
        return false;
    }
    return true;
}

std::string describeHolders(const PortTarget& target, const std::vector<PortHolder>& holders) {
    if (holders.empty()) return {};
    std::string text = target.Describe() + " is open in another program: ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i) text += ", ";
        text += (holders[i].program.empty() ? std::string("a program") : holders[i].program) + " (pid " +
                std::to_string(holders[i].pid) + ")";
    }
    return text;
}

struct RunReservation::Held {
    std::string localKey;           // a reservation kept in this process
    std::function<void()> release;  // a lock kept by the system
};

RunReservation::RunReservation(std::unique_ptr<Held> held) : held_(std::move(held)) {}

RunReservation::~RunReservation() {
    if (!held_) return;
    if (held_->release) held_->release();
    if (!held_->localKey.empty()) {
        std::lock_guard lock(g_mutex);
        localReservations().erase(held_->localKey);
    }
}

std::unique_ptr<RunReservation> RunReservation::take(const PortTarget& target, std::string& why) {
    auto held = std::make_unique<Held>();
    if (target.processLocal) {
        std::lock_guard lock(g_mutex);
        if (!localReservations().insert(target.reservationKey).second) {
            const long pid = currentProcessId();
            why = target.Describe() + " is in use by another quillon-upgrade run (pid " + std::to_string(pid) + ")";
            return nullptr;
        }
        held->localKey = target.reservationKey;
    } else {
        held->release = takeReservationLock(target, why);
        if (!held->release) return nullptr;
    }
    return std::unique_ptr<RunReservation>(new RunReservation(std::move(held)));
}

bool pinPortForRun(const std::string& port, PinnedPort& pinned, std::string& why, bool* notFound) {
    if (notFound) *notFound = false;
    if (!pinPortTarget(port, pinned.target, why)) {
        if (notFound) *notFound = true;
        return false;
    }
    std::unique_ptr<RunReservation> reservation = RunReservation::take(pinned.target, why);
    if (!reservation) return false;
    if (const std::string held = describeHolders(pinned.target, findPortHolders(pinned.target.device));
        !held.empty()) {
        why = held;
        return false;
    }
    pinned.reservation = std::move(reservation);
    return true;
}

}  // namespace platform
