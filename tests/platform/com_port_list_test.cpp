// The rules of the Windows port list, apart from the system calls that feed them:
// which device-map names count and in what order, and the description from the
// Ports class (friendly name, USB ids, serial).
#include "platform/ports/com_port_list.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ComPortList, DeviceMapNamesAreOrderedByNumberOnceEach) {
    // The device map lists values in no particular order; names that are no COM
    // name (a driver may register its own) are not ports the wizard can offer.
    const auto ports = comPortList({"COM10", "COM2", "com3", "COM2", "CNCA0", "COM0", "COM", ""},
                                   {});
    std::vector<std::string> names;
    for (const auto& port : ports) {
        names.push_back(port.name);
        EXPECT_EQ(port.devicePath, "\\\\.\\" + port.name);
        EXPECT_EQ(port.description, port.name);  // nothing known of it but its name
    }
    EXPECT_EQ(names, (std::vector<std::string>{"COM2", "COM3", "COM10"}));
}

TEST(ComPortList, APortIsDescribedByThePortsClassDeviceOfItsName) {
    const std::vector<PortsClassDevice> devices = {
        {"COM4", "USB Serial Port (COM4)", "FTDIBUS\\VID_0403+PID_6001+A1\\0000"},
        {"com7", "USB Serial Device (COM7)", "USB\\VID_2047&PID_0013\\MSP-FET-1"},
        {"COM9", "", "USB\\VID_10C4&PID_EA60\\0001"},
    };
    const auto ports = comPortList({"COM7", "COM4", "COM9", "COM1"}, devices);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].description, "COM1");
    EXPECT_EQ(ports[1].description, "USB Serial Port (COM4)");
    EXPECT_EQ(ports[2].description, "USB Serial Device (COM7), USB 2047:0013, serial MSP-FET-1");
    EXPECT_EQ(ports[3].description, "USB 10C4:EA60, serial 0001");
}

TEST(ComPortList, UsbIdsAndSerialComeFromTheInstanceId) {
    const std::pair<std::string, std::string> cases[] = {
        {"USB\\VID_0403&PID_6001\\A600ABCD", "USB 0403:6001, serial A600ABCD"},
        {"usb\\vid_0403&pid_6015\\dn01", "USB 0403:6015, serial dn01"},
        // One interface of a composite device: the system made its instance part up.
        {"USB\\VID_2341&PID_0043&MI_00\\6&2C5D4A1&0&0000", "USB 2341:0043"},
        {"USB\\VID_2341&PID_0043", "USB 2341:0043"},
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\ROOT_HUB30\\4&1", ""},
        {"", ""},
        {"USB", ""},
    };
    for (const auto& [id, text] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(usbDescriptionOf(id), text);
    }
}

}  // namespace
}  // namespace platform
