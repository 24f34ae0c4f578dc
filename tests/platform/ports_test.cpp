// The port list: the port map file's lines, where the file is looked for, the
// machine's ports read from a fake sysfs tree (order, phantom ports, descriptions),
// how map entries join the list, and COM names resolved and opened.
#include "platform/comm/comm.h"
#include "platform/ports/ports.h"
#include "platform/ports/port_map.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::FakeSysfs;
using test_support::ScopedEnv;
using test_support::TempDir;

// Each row passes its text straight to parsePortMap, so no file or environment is involved. An
// empty entries list means that the lines were dropped without an error, and the row starting with
// "garbage" shows that a bad line does not stop the lines after it from being read.
TEST(PortMapFile, EachLineIsAnEntryOrIgnored) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // Names come back in capitals and blanks around name and target are trimmed, while blanks
    // inside a target stay, as in "usb-FTDI My Adapter". The byte order mark is a literal of its
    // own because the C of COM1 is a hex digit and would otherwise be read as part of the \xBF
    // escape.
    const Case cases[] = {
        {"COM3 = /dev/ttyUSB0", {{"COM3", "/dev/ttyUSB0"}}},
        {"com10=sim:forte", {{"COM10", "sim:forte"}}},
        {"  cOm7 \t=\t /dev/ttyACM0  \r\n", {{"COM7", "/dev/ttyACM0"}}},
        {"COM5 = /dev/serial/by-id/usb-FTDI My Adapter", {{"COM5", "/dev/serial/by-id/usb-FTDI My Adapter"}}},
        {"\xEF\xBB\xBF" "COM1 = /dev/ttyS4", {{"COM1", "/dev/ttyS4"}}},
        {"# COM1 = /dev/ttyS0\n\n   \n  # indented comment", {}},
        {"COM2 = /dev/a\r\nCOM3 = sim:tenor\nCOM2 = /dev/b", {{"COM3", "sim:tenor"}, {"COM2", "/dev/b"}}},
        // Malformed: no '=', not a COM name, no target, or a target that is neither an
        // absolute path nor a backend name.
        {"COM3 /dev/ttyUSB0", {}},
        {"COM0 = /dev/x", {}},
        {"COM03 = /dev/x", {}},
        {"COM = /dev/x", {}},
        {"COMX = /dev/x", {}},
        {"COM 3 = /dev/x", {}},
        {"LPT1 = /dev/x", {}},
        {"= /dev/x", {}},
        {"COM4 =", {}},
        {"COM4 = ttyUSB0", {}},
        {"COM4 = COM3", {}},
        {"COM4 = \\\\.\\COM3", {}},
        {"COM4 = :forte", {}},
        {"COM4 = s/m:forte", {}},
        {"garbage\nCOM9 = /dev/ttyUSB1\n=\n", {{"COM9", "/dev/ttyUSB1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        // Only name and target are compared here; the line number of an entry is checked in
        // ANameGivenAgainKeepsItsLastLineInItsPlace.
        for (const auto& e : parsePortMap(c.text)) got.emplace_back(e.comName, e.target);
        EXPECT_EQ(got, c.entries);
    }
}

// QUILLON_PORT_MAP wins and is taken as the whole file path, while XDG_CONFIG_HOME and HOME are
// folders to which the rest is appended. An empty variable counts as unset, and a relative
// XDG_CONFIG_HOME is passed over: "relative/cfg" with HOME "/home/u" gives
// "/home/u/.config/quillon/ports".
TEST(PortMapFile, PathComesFromTheEnvironmentInOrder) {
    struct Case {
        std::optional<std::string> portMap, xdgConfigHome, home;
        std::string path;
    };
    const Case cases[] = {
        {"/etc/q/ports", "/cfg", "/home/u", "/etc/q/ports"},
        {"", "/cfg", "/home/u", "/cfg/quillon/ports"},
        {std::nullopt, "/cfg", "/home/u", "/cfg/quillon/ports"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/quillon/ports"},
        {std::nullopt, "", "/home/u", "/home/u/.config/quillon/ports"},
        {std::nullopt, "relative/cfg", "/home/u", "/home/u/.config/quillon/ports"},
    };
    for (const auto& c : cases) {
        // All three variables are set in every round, because a value inherited from the shell
        // that runs the test would otherwise decide the path.
        ScopedEnv portMap("QUILLON_PORT_MAP", c.portMap);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(portMapPath(), c.path);
    }
}

class PortListTest : public ::testing::Test {
protected:
    // The members with default initialisers are built before this body runs, so the environment
    // already points into the temporary folder while the tree is being filled. The devices are
    // added out of order on purpose, so that the expected order has to come from the listing
    // itself.
    PortListTest() : sysfs(dir.path() / "sys") {
        // A desktop: one real UART and the kernel's phantom ones, a USB adapter, a
        // modem-class board, a board UART, and virtual consoles.
        // Newer kernels put a serial-core port device between the tty and the UART.
        sysfs.addTty("ttyS0", "pnp0/00:01/00:01:0/00:01:0.0", "port", 4, "serial-base");
        // The tty's own driver is "port" and the next level up is "ctrl", both on the
        // "serial-base" bus. The list must show "serial" for ttyS0, so the driver search has to
        // climb past both to the pnp device bound in the next line.
        sysfs.bind(dir.path() / "sys/devices/pnp0/00:01/00:01:0", "serial-base", "ctrl");
        sysfs.bind(dir.path() / "sys/devices/pnp0/00:01", "pnp", "serial");
        // These differ from the real UARTs in the last argument, 0 instead of 4, and must not
        // appear in the list. They must not use up a COM number either.
        for (const char* phantom : {"ttyS1", "ttyS3", "ttyS31"})
            sysfs.addTty(phantom, std::string("platform/serial8250/") + phantom, "serial8250", 0);
        // Added before ttyS2 and with a two-digit number: sorting by text would put ttyS10 ahead
        // of ttyS2, sorting by number does not.
        sysfs.addTty("ttyS10", "pci0000:00/0000:00:16.3", "serial", 4, "pci");
        sysfs.addTty("ttyS2", "pnp0/00:02", "serial", 4, "pnp");
        // The USB entries carry std::nullopt where the phantoms carry 0, and they are listed all
        // the same. A missing value must therefore not be treated like a zero.
        sysfs.addTty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio", std::nullopt,
                     "usb-serial");
        sysfs.usbDevice("pci0000:00/0000:00:14.0/usb1/1-1", "0403", "6001", "FTDI", "FT232R USB UART",
                        "A10K2XYZ");
        sysfs.addTty("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "cdc_acm", std::nullopt, "usb");
        // The manufacturer and the serial number are empty, so the description has to leave both
        // parts out with their separators: "cdc_acm, USB 2341:0043, Uno".
        sysfs.usbDevice("pci0000:00/0000:00:14.0/usb1/1-2", "2341", "0043", "", "Uno", "");
        sysfs.addTty("ttyAMA0", "platform/fe201000.serial", "uart-pl011", 83, "amba");
        sysfs.addVirtualTty("tty0");
        sysfs.addVirtualTty("console");
    }

    // Returns the path so that a test can hand it directly to a ScopedEnv for QUILLON_PORT_MAP.
    // The local ScopedEnv then takes the place of the fixture's "no-map" setting.
    std::string writeMap(const std::string& text) { return dir.write("ports", text).string(); }

    // Must stay the first member: sysfs, sysfsRoot and portMap build their paths from it. Members
    // are destroyed in reverse order, so the folder also outlives them.
    TempDir dir{"platform"};
    FakeSysfs sysfs;
    ScopedEnv sysfsRoot{"QUILLON_SYSFS_ROOT", (dir.path() / "sys").string()};
    // Names a file that is never created, which keeps the port map of the user running the tests
    // out of the results.
    ScopedEnv portMap{"QUILLON_PORT_MAP", (dir.path() / "no-map").string()};
};

// COM numbers are handed out by position after sorting: ttyS first, then ttyUSB, ttyACM and
// ttyAMA, each by number. With the phantoms gone, ttyS2 becomes COM2 and ttyS10 becomes COM3.
TEST_F(PortListTest, MachinePortsInKindAndNumberOrderWithoutPhantoms) {
    struct Expected {
        const char* comName;
        const char* devicePath;
        const char* description;
    };
    const Expected expected[] = {
        {"COM1", "/dev/ttyS0", "serial"},
        {"COM2", "/dev/ttyS2", "serial"},
        {"COM3", "/dev/ttyS10", "serial"},
        {"COM4", "/dev/ttyUSB0", "ftdi_sio, USB 0403:6001, FTDI FT232R USB UART, serial A10K2XYZ"},
        {"COM5", "/dev/ttyACM0", "cdc_acm, USB 2341:0043, Uno"},
        {"COM6", "/dev/ttyAMA0", "uart-pl011"},
    };
    const auto ports = listSerialPorts();
    // This has to be an ASSERT, since the loop below uses the index of ports to read from
    // expected.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].comName);
        EXPECT_EQ(ports[i].comName, expected[i].comName);
        EXPECT_EQ(ports[i].devicePath, expected[i].devicePath);
        EXPECT_EQ(ports[i].description, expected[i].description);
        EXPECT_FALSE(ports[i].fromPortMap);
    }
}

// The map's COM2 removes the machine's COM2 (ttyS2), but the other machine ports keep their
// numbers, so ttyS10 stays COM3. Map entries follow in file order, and COM12 is listed although
// the fake tree has no ttyUSB7.
TEST_F(PortListTest, MapEntriesReplaceMachineEntriesAndComeLast) {
    ScopedEnv map("QUILLON_PORT_MAP", writeMap("COM2 = sim:forte\n"
                                               "COM12 = /dev/ttyUSB7\n"));
    std::vector<std::tuple<std::string, std::string, bool>> got;
    for (const auto& p : listSerialPorts()) got.emplace_back(p.comName, p.devicePath, p.fromPortMap);
    const std::vector<std::tuple<std::string, std::string, bool>> expected = {
        {"COM1", "/dev/ttyS0", false},   {"COM3", "/dev/ttyS10", false},
        {"COM4", "/dev/ttyUSB0", false}, {"COM5", "/dev/ttyACM0", false},
        {"COM6", "/dev/ttyAMA0", false}, {"COM2", "sim:forte", true},
        {"COM12", "/dev/ttyUSB7", true},
    };
    EXPECT_EQ(got, expected);
}

// A name given on many lines keeps its last line, in that line's place, also in a
// long map.
TEST(PortMapFile, ANameGivenAgainKeepsItsLastLineInItsPlace) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "COM" + std::to_string(1 + i % 3) + " = /dev/ttyUSB" + std::to_string(i) + "\n";
    text += "COM2 = sim:forte\n";
    std::vector<std::tuple<std::string, std::string, int>> got;
    for (const auto& e : parsePortMap(text)) got.emplace_back(e.comName, e.target, e.line);
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"COM3", "/dev/ttyUSB4997", 4998},
        {"COM1", "/dev/ttyUSB4998", 4999},
        {"COM2", "sim:forte", 5001},
    };
    EXPECT_EQ(got, expected);
}

// A port map that is no regular file, or is too large, adds nothing and is named
// with the reason; a missing map is no problem.
TEST_F(PortListTest, AnUnreadablePortMapIsNamedWithTheReason) {
    const std::string path = (dir.path() / "ports").string();
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;  // empty: no problem
    } cases[] = {
        {"missing", [] {}, ""},
        {"folder", [&] { fs::create_directories(path); }, "it is a folder"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "named pipe"},
        {"too large",
         [&] {
             std::string text;
             while (text.size() <= kMaxPortMapBytes) text += "COM4 = sim:tenor\n";
             dir.write("ports", text);
         },
         "larger than 1048576 bytes"},
    };
    ScopedEnv map("QUILLON_PORT_MAP", path);
    // Without machine ports, an empty list proves that the map itself added nothing.
    ScopedEnv noSysfs("QUILLON_SYSFS_ROOT", (dir.path() / "absent").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so the folder or pipe of the previous case has to go before
        // the next one is made.
        fs::remove_all(path);
        c.make();
        // The marker shows that a missing map leaves the caller's string alone and does not even
        // clear it.
        std::string problem = "untouched";
        EXPECT_TRUE(listSerialPorts(&problem).empty());
        if (*c.reason == '\0') {
            EXPECT_EQ(problem, "untouched");
            continue;
        }
        EXPECT_NE(problem.find("port map " + path), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
}

// A sysfs root that does not exist counts as a machine without ports, and the map is still read.
TEST_F(PortListTest, NoSysfsLeavesTheMapAlone) {
    ScopedEnv noSysfs("QUILLON_SYSFS_ROOT", (dir.path() / "absent").string());
    ScopedEnv map("QUILLON_PORT_MAP", writeMap("COM4 = sim:tenor\n"));
    const auto ports = listSerialPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].comName, "COM4");
    EXPECT_TRUE(ports[0].fromPortMap);
}

TEST_F(PortListTest, ComNamesResolveThroughTheListAndOtherNamesPassUnchanged) {
    ScopedEnv map("QUILLON_PORT_MAP", writeMap("COM10 = sim:forte\n"));
    // The prefix is stripped from any name, even from a device path, and COM names match without
    // regard to case. A COM name that is not in the list gives an empty string, as COM99 and
    // COM007 do, while other names come back as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com4", "/dev/ttyUSB0"},
        {"\\\\.\\COM10", "sim:forte"},
        {"\\\\.\\com10", "sim:forte"},
        {"COM99", ""},
        {"COM007", ""},
        {"/dev/ttyUSB3", "/dev/ttyUSB3"},
        {"\\\\.\\/dev/ttyUSB3", "/dev/ttyUSB3"},
        {"sim:tenor", "sim:tenor"},
        {"", ""},
    };
    for (const auto& [name, target] : cases) EXPECT_EQ(resolvePortName(name), target) << name;
}

TEST_F(PortListTest, LongComNameWithPrefixOpensTheMappedDevice) {
    test_support::PseudoTerminal pty;
    ScopedEnv map("QUILLON_PORT_MAP", writeMap("COM10 = " + pty.slavePath() + "\n"));
    CommFailure failure;
    auto device = openCommDevice("\\\\.\\COM10", &failure);
    ASSERT_NE(device, nullptr) << failure.message;
    const uint8_t hello[] = {'h', 'i'};
    // The bytes are read back at the other end of the pseudo-terminal, which proves that the
    // mapped device was opened and not merely some device.
    ASSERT_EQ(device->write(hello, 2), 2);
    EXPECT_EQ(pty.receive(2), (std::vector<uint8_t>{'h', 'i'}));

    // COM11 is in neither source: the map holds only COM10 and the fake machine ends at COM6.
    EXPECT_EQ(openCommDevice("COM11", &failure), nullptr);
    EXPECT_EQ(failure.kind, CommErrorKind::NotFound);
}

}  // namespace
}  // namespace platform
