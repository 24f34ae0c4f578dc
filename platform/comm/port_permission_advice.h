// What to tell a user whom the system refuses a serial device: which group to join,
// with the command that does it; to log in again when the user is in the group but
// this login is not yet; and never a group that may not read and write the device
// (a pseudo-terminal's group "tty" may only write to it).
//
// Thread safety: the facts are read from the system only; the advice is a pure
// function of them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What the device's status says (stat).
struct DeviceAccessFacts {
    bool known = false;     // false when the status could not be read
    unsigned mode = 0;      // its permission bits, 0660
    unsigned ownerId = 0;
    std::string ownerName;  // "" when the user database has no name for it
    unsigned groupId = 0;
    std::string groupName;  // "dialout"; "" when the group database has no name for it
};

// Who asks: the user and the groups.
struct UserGroupFacts {
    unsigned userId = 0;
    // The groups the group database (/etc/group) lists for the user, the primary one
    // included: what a new login of the user gets.
    std::vector<unsigned> listed;
    // The groups of this process (getgroups() and the effective group): what this
    // login got when it began.
    std::vector<unsigned> current;
};

// The advice that follows "no permission to open PATH: ", without a final period;
// "" when the facts give none.
std::string portPermissionAdvice(const std::string& path, const DeviceAccessFacts& device,
                                 const UserGroupFacts& user);

// The advice for `path` from this system's facts; "" where the system has no such
// groups (Windows).
std::string portPermissionAdviceFor(const std::string& path);

// ---- The advice in other words (a window's language) ------------------------
// One sentence for each case of the advice, %1, %2 standing for the facts named.
// A group or an owner comes quoted ("dialout"), or as its number when it has no
// name; a bare name is the group's name or number as a command takes it.
struct PortPermissionWords {
    std::string yoursButRefused;    // the device is yours and may be read and written
    std::string yoursModeForbids;   // %1 the mode (0600), %2 the path
    std::string loginInGroup;       // %1 the group; this login has it, still refused
    std::string userInGroupNotLogin;  // %1 the group, %2 its bare name for newgrp
    std::string groupWithoutName;   // %1 the group (its number)
    std::string joinGroup;          // %1 the group, %2 its bare name for usermod
    std::string ownerOnly;          // %1 the owner, %2 the group
};

// The English words of portPermissionAdvice.
const PortPermissionWords& englishPortPermissionWords();

// portPermissionAdvice and portPermissionAdviceFor in `words`.
std::string portPermissionAdvice(const std::string& path, const DeviceAccessFacts& device,
                                 const UserGroupFacts& user, const PortPermissionWords& words);
std::string portPermissionAdviceFor(const std::string& path, const PortPermissionWords& words);

}  // namespace platform
