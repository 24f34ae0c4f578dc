// Which port the wizard shows from the system's port list.
#include "dialog/port_discovery.h"

#include <gtest/gtest.h>

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

TEST(PortDiscovery, TakesTheLastPortWhoseNameDoesNotEndInZero) {
    struct Case {
        const char* name;
        Values values;
        const char* port;
    };
    // A later qualifying port replaces an earlier one: COM1 then COM3 gives COM3. COM10 is skipped
    // for its final 0, while COM11 passes.
    const Case cases[] = {
        {"last qualifying wins", {{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM3"}}, "COM3"},
        {"COM10 is never offered", {{"a", "COM3"}, {"b", "COM10"}}, "COM3"},
        {"COM20 alone leaves it empty", {{"a", "COM20"}}, ""},
        {"COM11 is offered", {{"a", "COM3"}, {"b", "COM11"}}, "COM11"},
        {"empty data is passed over", {{"a", "COM4"}, {"b", ""}}, "COM4"},
        {"data up to its terminating zero", {{"a", std::string("COM5\0junk0", 10)}}, "COM5"},
        {"no values", {}, ""},
    };
    for (const Case& c : cases) {
        // The flag selects the ANSI reading when true and the wide one when false; these values
        // must give the same port in both.
        EXPECT_EQ(dialog::PickComPort(c.values, false), c.port) << c.name;
        EXPECT_EQ(dialog::PickComPort(c.values, true), c.port) << c.name;
    }
}

TEST(PortDiscovery, ValueTooLongForTheBufferEndsTheEnumeration) {
    // The second value has 1101 characters and ends in 7, so only its length rules it out. COM9
    // after it would win if the enumeration went on; COM3 shows that it stopped.
    const Values values = {{"a", "COM3"}, {"b", std::string(1100, 'X') + "7"}, {"c", "COM9"}};
    EXPECT_EQ(dialog::PickComPort(values, true), "COM3");   // 1024-byte buffer
    EXPECT_EQ(dialog::PickComPort(values, false), "COM3");  // 1024 wide characters
}

TEST(PortDiscovery, AnsiComparesTheLastByteSigned) {
    // The last byte, A9, is -87 as a signed char, below '0' (48); read as wide text the last
    // character is U+00E9, 233.
    const Values values = {{"a", "COM3"}, {"b", "COM\xC3\xA9"}};
    EXPECT_EQ(dialog::PickComPort(values, true), "COM3");
    EXPECT_EQ(dialog::PickComPort(values, false), "COM\xC3\xA9");
}

TEST(PortDiscovery, FixedListHoldsCom1ToCom16InOrder) {
    const auto ports = dialog::FixedPortList();
    // Asserted first, since ports[9] below needs the entries to exist.
    ASSERT_EQ(ports.size(), 16u);
    EXPECT_EQ(ports.front(), "COM1");
    EXPECT_EQ(ports[9], "COM10");
    EXPECT_EQ(ports.back(), "COM16");
}

}  // namespace
