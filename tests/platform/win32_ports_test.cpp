// Opening ports and listing them on Windows, without a serial device: what the
// system answers for a port that does not exist and for names that are no port,
// the COM names that the lists do not hold, the device map read from the registry,
// and where the port map lives.
#include "platform/comm/comm.h"
#include "platform/ports/machine_serial_ports.h"
#include "platform/ports/ports.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::wstring utf16Of(const fs::path& path) { return path.wstring(); }

std::string utf8Of(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[4096];
        const DWORD length = ::GetEnvironmentVariableW(name, old, 4096);
        if (length > 0 && length < 4096) old_ = std::wstring(old, length);
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

class Win32Ports : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quillon-ports-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(Win32Ports, WhatIsNoPortIsRefusedWithTheSystemsAnswer) {
    std::ofstream(folder / "image.txt", std::ios::binary) << "@F000\nq\n";
    struct Case {
        std::string name;
        CommErrorKind kind;
        int sysError;  // -1: any
        std::string named;
    };
    const Case cases[] = {
        // In neither list, so opened as \\.\COM199: the system says it does not exist.
        {"COM199", CommErrorKind::NotFound, ERROR_FILE_NOT_FOUND, "COM199"},
        {"\\\\.\\COM198", CommErrorKind::NotFound, ERROR_FILE_NOT_FOUND, "COM198"},
        {"\\\\.\\QuillonNoSuchDevice", CommErrorKind::NotFound, -1, "QuillonNoSuchDevice"},
        // A file opens, but is no communications device.
        {utf8Of(folder / "image.txt"), CommErrorKind::NotSerial, -1, "image.txt"},
        // A folder answers "access denied", which must not read as "in use".
        {utf8Of(folder), CommErrorKind::NotSerial, ERROR_ACCESS_DENIED, "quillon-ports-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommFailure failure;
        EXPECT_EQ(openCommDevice(c.name, &failure), nullptr);
        EXPECT_EQ(failure.kind, c.kind) << failure.message;
        if (c.sysError >= 0) {
            EXPECT_EQ(failure.sysError, c.sysError);
        }
        EXPECT_NE(failure.message.find(c.named), std::string::npos) << failure.message;
    }
    // The file is still there and unchanged: opening it as a port wrote nothing.
    EXPECT_EQ(fs::file_size(folder / "image.txt"), 8u);
}

TEST_F(Win32Ports, ComNamesOutsideTheListsStillOpenAsDevices) {
    ScopedVariable map(L"QUILLON_PORT_MAP", utf16Of(folder / "ports").c_str());
    std::ofstream(folder / "ports") << "COM17 = sim:forte\n";
    const std::pair<std::string, std::string> cases[] = {
        {"COM150", "\\\\.\\COM150"},
        {"\\\\.\\com151", "\\\\.\\COM151"},
        {"COM17", "sim:forte"},  // the port map still wins
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},  // the device namespace is kept
        {"sim:tenor", "sim:tenor"},
    };
    for (const auto& [name, target] : cases) EXPECT_EQ(resolvePortName(name), target) << name;
}

TEST_F(Win32Ports, ThePortMapLivesUnderTheRoamingApplicationData) {
    ScopedVariable appData(L"APPDATA", L"C:\\users\\tech\\AppData\\Roaming");
    {
        ScopedVariable map(L"QUILLON_PORT_MAP", nullptr);
        EXPECT_EQ(portMapPath(), "C:\\users\\tech\\AppData\\Roaming\\Quillon\\ports");
    }
    ScopedVariable map(L"QUILLON_PORT_MAP", L"D:\\ports.txt");
    EXPECT_EQ(portMapPath(), "D:\\ports.txt");
    // The environment is read in UTF-16, so a name outside the ANSI code page survives.
    ScopedVariable named(L"QUILLON_PORT_MAP", L"C:\\\u30dd\u30fc\u30c8");
    EXPECT_EQ(portMapPath(), "C:\\\xe3\x83\x9d\xe3\x83\xbc\xe3\x83\x88");
}

TEST_F(Win32Ports, TheDeviceMapGivesTheMachinesPortsInNumberOrder) {
    // Two ports of the test's own in the real (Wine) registry, written out of order.
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                                nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"\\Device\\QuillonTest19", L"COM19"}, {L"\\Device\\QuillonTest12", L"COM12"}};
    for (const auto& [name, data] : values) {
        ASSERT_EQ(::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                   static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    const auto machine = listMachineSerialPorts();
    ScopedVariable map(L"QUILLON_PORT_MAP", utf16Of(folder / "none").c_str());
    const auto ports = listSerialPorts();
    for (const auto& [name, data] : values) ::RegDeleteValueW(key, name);
    ::RegCloseKey(key);

    std::vector<int> numbers;
    for (const auto& port : machine) {
        EXPECT_EQ(port.devicePath, "\\\\.\\" + port.name);
        numbers.push_back(std::stoi(port.name.substr(3)));
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 12), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 19), numbers.end());
    // The port list keeps the names Windows gave.
    ASSERT_EQ(ports.size(), machine.size());
    for (std::size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i].comName, machine[i].name);
}

}  // namespace
}  // namespace platform
