// A sysfs tree as the kernel lays it out, small, for the port list: class/tty
// entries are links into devices/, and each has a "device" link when hardware is
// behind it.  The tree lives under the root it is given (the caller's temporary
// folder, which QUILLON_SYSFS_ROOT names) and goes with that folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class FakeSysfs {
public:
    explicit FakeSysfs(const std::filesystem::path& root);

    // A tty whose device is `devicePath` (relative to devices/), bound to `driver`.
    void addTty(const std::string& name, const std::string& devicePath, const std::string& driver,
                std::optional<int> uartType = std::nullopt, const std::string& bus = "platform");

    // A tty with no device (a virtual console).
    void addVirtualTty(const std::string& name);

    // `device` bound to `driver` of `bus`: its "driver" and "subsystem" links.
    void bind(const std::filesystem::path& device, const std::string& bus,
              const std::string& driver);

    void write(const std::filesystem::path& file, const std::string& text);

    // The USB device at `path` (relative to devices/): its ids and strings; an
    // empty string leaves its file out.
    void usbDevice(const std::string& path, const std::string& vendor, const std::string& product,
                   const std::string& manufacturer, const std::string& productName,
                   const std::string& serial);

private:
    std::filesystem::path root_;
};

}  // namespace test_support
