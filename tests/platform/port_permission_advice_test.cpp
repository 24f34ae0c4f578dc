// The advice for a serial device the system refuses: the group to join with the
// command, "log in again" for a login older than the membership, and never a group
// that may not read and write the device.
#include "platform/comm/port_permission_advice.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using platform::DeviceAccessFacts;
using platform::UserGroupFacts;

constexpr unsigned kMe = 1000, kBob = 1001, kDialout = 20, kTty = 5, kMyGroup = 1000;

DeviceAccessFacts Device(unsigned mode, unsigned owner, const char* ownerName, unsigned group, const char* groupName) {
    return {true, mode, owner, ownerName, group, groupName};
}

TEST(PortPermissionAdvice, NamesTheCommandOrTheLoginOrNoGroupAtAll) {
    const DeviceAccessFacts usbAdapter = Device(0660, 0, "root", kDialout, "dialout");
    const DeviceAccessFacts othersPty = Device(0620, kBob, "bob", kTty, "tty");
    const UserGroupFacts outsider{kMe, {kMyGroup}, {kMyGroup}};
    const UserGroupFacts addedNotLoggedIn{kMe, {kMyGroup, kDialout, kTty}, {kMyGroup}};
    const UserGroupFacts member{kMe, {kMyGroup, kDialout}, {kMyGroup, kDialout}};
    struct Case {
        const char* name;
        DeviceAccessFacts device;
        UserGroupFacts user;
        std::string advice;  // the whole text, or its beginning when `whole` is false
        bool whole;
    };
    const Case cases[] = {
        {"not in the group: the command", usbAdapter, outsider,
         "the device belongs to the group \"dialout\", which may read and write it: add your user to it "
         "with: sudo usermod -aG dialout $USER, then log in again",
         true},
        {"in the group, but not this login: log in again", usbAdapter, addedNotLoggedIn,
         "your user is in the device's group \"dialout\", which may read and write it, but this login is "
         "not yet: log in again (or, for this shell only, run: newgrp dialout)",
         true},
        {"this login is in the group: another reason", usbAdapter, member,
         "your login is in the device's group \"dialout\", which may read and write it, so the system "
         "refuses it for another reason",
         false},
        {"another user's pseudo-terminal: its group tty may only write", othersPty, outsider,
         "only its owner \"bob\" may read and write it (its group \"tty\" may not, so joining that group "
         "does not help)",
         false},
        {"a member of tty is not told about tty either", othersPty, addedNotLoggedIn,
         "only its owner \"bob\" may read and write it", false},
        {"a group the system has no name for", Device(0660, 0, "root", 4321, ""), outsider,
         "the device belongs to the group \"4321\", which may read and write it, but has no name", false},
        {"the user's own device without read and write", Device(0020, kMe, "me", kTty, "tty"), outsider,
         "the device is yours, but its permissions (0020) do not let you read and write it: chmod u+rw "
         "/dev/pts/7",
         true},
        {"the user's own device with read and write", Device(0620, kMe, "me", kTty, "tty"), outsider,
         "the device is yours and you may read and write it, so the system refuses it for another reason",
         false},
        {"a device whose status cannot be read", DeviceAccessFacts{}, outsider, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string advice = platform::portPermissionAdvice("/dev/pts/7", c.device, c.user);
        if (c.whole) {
            EXPECT_EQ(advice, c.advice);
        } else {
            EXPECT_EQ(advice.rfind(c.advice, 0), 0u) << advice;
        }
        // A group that may not read and write the device is never advised.
        if ((c.device.mode & 0060) != 0060) {
            EXPECT_EQ(advice.find("usermod"), std::string::npos) << advice;
        }
    }
}

// A window words the advice in its own language: each case takes its own sentence,
// with the facts in its places.
TEST(PortPermissionAdvice, TakesEachCasesSentenceInOtherWords) {
    const platform::PortPermissionWords words{"yours", "mode %1 of %2", "login %1", "user %1 newgrp %2",
                                              "nameless %1", "join %1 usermod %2", "owner %1 group %2"};
    const DeviceAccessFacts usbAdapter = Device(0660, 0, "root", kDialout, "dialout");
    const UserGroupFacts outsider{kMe, {kMyGroup}, {kMyGroup}};
    const UserGroupFacts addedNotLoggedIn{kMe, {kMyGroup, kDialout}, {kMyGroup}};
    const UserGroupFacts member{kMe, {kMyGroup, kDialout}, {kMyGroup, kDialout}};
    const std::tuple<DeviceAccessFacts, UserGroupFacts, std::string> cases[] = {
        {Device(0620, kMe, "me", kTty, "tty"), outsider, "yours"},
        {Device(0020, kMe, "me", kTty, "tty"), outsider, "mode 0020 of /dev/ttyUSB0"},
        {usbAdapter, member, "login \"dialout\""},
        {usbAdapter, addedNotLoggedIn, "user \"dialout\" newgrp dialout"},
        {Device(0660, 0, "root", 4321, ""), outsider, "nameless \"4321\""},
        {usbAdapter, outsider, "join \"dialout\" usermod dialout"},
        {Device(0620, kBob, "bob", kTty, "tty"), outsider, "owner \"bob\" group \"tty\""},
        {DeviceAccessFacts{}, outsider, ""},
    };
    for (const auto& [device, user, advice] : cases) {
        EXPECT_EQ(platform::portPermissionAdvice("/dev/ttyUSB0", device, user, words), advice);
    }
}

#ifndef _WIN32
// The facts come from the system: a device of this user's that its permissions close
// to everyone but its group is advised a chmod, not the group.
TEST(PortPermissionAdvice, ReadsTheDeviceAndTheUserFromTheSystem) {
    test_support::TempDir dir("permission");
    const std::string device = (dir.path() / "ttyFAKE").string();
    std::ofstream(device).put('\0');
    ASSERT_EQ(::chmod(device.c_str(), 0020), 0);
    EXPECT_EQ(platform::portPermissionAdviceFor(device),
              "the device is yours, but its permissions (0020) do not let you read and write it: chmod u+rw " +
                  device);
    EXPECT_EQ(platform::portPermissionAdviceFor((dir.path() / "missing").string()), "");
}
#endif

}  // namespace
