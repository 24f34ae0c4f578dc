#include "platform/comm/port_permission_advice.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

constexpr unsigned kOwnerReadWrite = 0600;
constexpr unsigned kGroupReadWrite = 0060;

bool Has(const std::vector<unsigned>& groups, unsigned group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string Quoted(const std::string& name, unsigned id) {
    return "\"" + (name.empty() ? std::to_string(id) : name) + "\"";
}

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

const char* const kRefusedOtherwise =
    "so the system refuses it for another reason (a security policy such as AppArmor or "
    "SELinux, or a device that is being set up)";

// `text` with %1 ... %9 replaced by the facts, in one pass.
std::string Filled(const std::string& text, const std::vector<std::string>& facts) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const std::size_t n = next >= '1' && next <= '9' ? static_cast<std::size_t>(next - '0') : 0;
        if (text[i] == '%' && n >= 1 && n <= facts.size()) {
            out += facts[n - 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

const PortPermissionWords& englishPortPermissionWords() {
    static const PortPermissionWords words{
        std::string("the device is yours and you may read and write it, ") + kRefusedOtherwise,
        "the device is yours, but its permissions (%1) do not let you read and write it: chmod u+rw %2",
        std::string("your login is in the device's group %1, which may read and write it, ") + kRefusedOtherwise,
        "your user is in the device's group %1, which may read and write it, but this login is not yet: log "
        "in again (or, for this shell only, run: newgrp %2)",
        "the device belongs to the group %1, which may read and write it, but has no name on this system: ask "
        "the administrator for access",
        "the device belongs to the group %1, which may read and write it: add your user to it with: sudo "
        "usermod -aG %2 $USER, then log in again",
        "only its owner %1 may read and write it (its group %2 may not, so joining that group does not help): "
        "run the program as that user, or have the device's permissions changed",
    };
    return words;
}

std::string portPermissionAdvice(const std::string& path, const DeviceAccessFacts& device,
                                 const UserGroupFacts& user) {
    return portPermissionAdvice(path, device, user, englishPortPermissionWords());
}

std::string portPermissionAdvice(const std::string& path, const DeviceAccessFacts& device,
                                 const UserGroupFacts& user, const PortPermissionWords& words) {
    if (!device.known) return {};
    if (device.ownerId == user.userId) {
        if ((device.mode & kOwnerReadWrite) == kOwnerReadWrite) return words.yoursButRefused;
        return Filled(words.yoursModeForbids, {Octal(device.mode), path});
    }
    const std::string group = Quoted(device.groupName, device.groupId);
    const std::string bare = device.groupName.empty() ? std::to_string(device.groupId) : device.groupName;
    if ((device.mode & kGroupReadWrite) == kGroupReadWrite) {
        if (Has(user.current, device.groupId)) return Filled(words.loginInGroup, {group});
        if (Has(user.listed, device.groupId)) return Filled(words.userInGroupNotLogin, {group, bare});
        if (device.groupName.empty()) return Filled(words.groupWithoutName, {group});
        return Filled(words.joinGroup, {group, bare});
    }
    // Joining the group would not help: it may not read and write the device.
    return Filled(words.ownerOnly, {Quoted(device.ownerName, device.ownerId), group});
}

}  // namespace platform
