// The facts of a permission refusal on POSIX systems: the device's status, the user's
// groups in the group database and the groups of this process.
#include "platform/comm/port_permission_advice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The sysconf value is only a suggested starting size, and it is -1 when the system names none;
// 1024 bytes serve then. The callers enlarge the buffer when an entry does not fit.
std::vector<char> EntryBuffer(int which) {
    const long size = ::sysconf(which);
    return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 1024);
}

std::string GroupName(gid_t id) {
    std::vector<char> buffer = EntryBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group* found = nullptr;
    // ERANGE means that the entry did not fit, so the lookup is repeated with twice the room
    // (1024, 2048, 4096 bytes and so on) until the buffer has reached 1 MiB. `found` stays null
    // for an unknown id as well as for a failure, and both end in an empty name.
    while (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The entry's strings lie inside `buffer`, so the name has to be copied before the buffer goes
    // away.
    return found && found->gr_name ? std::string(found->gr_name) : std::string();
}

// The user's name and primary group; false when the user database does not know the user.
bool UserEntry(uid_t id, std::string& name, gid_t& primary) {
    std::vector<char> buffer = EntryBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The output arguments are written only on success; otherwise the caller keeps what it had put
    // there.
    if (!found || !found->pw_name) return false;
    name = found->pw_name;
    primary = found->pw_gid;
    return true;
}

}  // namespace

std::string portPermissionAdviceFor(const std::string& path) {
    return portPermissionAdviceFor(path, englishPortPermissionWords());
}

std::string portPermissionAdviceFor(const std::string& path, const PortPermissionWords& words) {
    DeviceAccessFacts device;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        device.known = true;
        // The mask drops the file type and keeps the permission, set-id and sticky bits: a
        // character device with mode 020660 becomes 0660.
        device.mode = info.st_mode & 07777;
        device.ownerId = info.st_uid;
        device.groupId = info.st_gid;
        device.groupName = GroupName(info.st_gid);
        gid_t ignored = 0;
        UserEntry(info.st_uid, device.ownerName, ignored);
    }
    UserGroupFacts user;
    user.userId = ::geteuid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i) user.current.push_back(groups[static_cast<std::size_t>(i)]);
    }
    // POSIX leaves open whether getgroups() reports the effective group, so it is added here and
    // may appear twice.
    user.current.push_back(::getegid());
    std::string name;
    gid_t primary = 0;
    if (UserEntry(user.userId, name, primary)) {
        int listed = 32;
        std::vector<gid_t> groups;
        // With 40 groups, the first attempt offers 32 places and fails, and the second offers 40.
        // The limit of eight ends the loop if the call keeps failing, which leaves the list empty.
        for (int attempt = 0; attempt < 8; ++attempt) {
            groups.resize(static_cast<std::size_t>(listed));
            if (::getgrouplist(name.c_str(), primary, groups.data(), &listed) >= 0) {
                groups.resize(static_cast<std::size_t>(listed));
                break;
            }
            groups.clear();  // too few places: `listed` now says how many are needed
        }
        // These groups come from the database, those in `current` from the running process. A user
        // added to a group after logging in has it here but not there.
        user.listed.assign(groups.begin(), groups.end());
    }
    return portPermissionAdvice(path, device, user, words);
}

}  // namespace platform
