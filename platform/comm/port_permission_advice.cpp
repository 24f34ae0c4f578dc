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

}  // namespace

std::string portPermissionAdvice(const std::string& path, const DeviceAccessFacts& device,
                                 const UserGroupFacts& user) {
    if (!device.known) return {};
    if (device.ownerId == user.userId) {
        if ((device.mode & kOwnerReadWrite) == kOwnerReadWrite)
            return std::string("the device is yours and you may read and write it, ") + kRefusedOtherwise;
        return "the device is yours, but its permissions (" + Octal(device.mode) +
               ") do not let you read and write it: chmod u+rw " + path;
    }
    const std::string group = Quoted(device.groupName, device.groupId);
    if ((device.mode & kGroupReadWrite) == kGroupReadWrite) {
        if (Has(user.current, device.groupId))
            return "your login is in the device's group " + group + ", which may read and write it, " +
                   kRefusedOtherwise;
        if (Has(user.listed, device.groupId))
            return "your user is in the device's group " + group +
                   ", which may read and write it, but this login is not yet: log in again (or, for "
                   "this shell only, run: newgrp " +
                   (device.groupName.empty() ? std::to_string(device.groupId) : device.groupName) + ")";
        if (device.groupName.empty())
            return "the device belongs to the group " + group +
                   ", which may read and write it, but has no name on this system: ask the "
                   "administrator for access";
        return "the device belongs to the group " + group +
               ", which may read and write it: add your user to it with: sudo usermod -aG " +
               device.groupName + " $USER, then log in again";
    }
    // Joining the group would not help: it may not read and write the device.
    return "only its owner " + Quoted(device.ownerName, device.ownerId) +
           " may read and write it (its group " + group +
           " may not, so joining that group does not help): run the program as that user, or "
           "have the device's permissions changed";
}

}  // namespace platform
