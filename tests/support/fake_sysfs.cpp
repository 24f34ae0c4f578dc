#include "tests/support/fake_sysfs.h"

#include <fstream>

namespace test_support {

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs(const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "class" / "tty");
}

void FakeSysfs::addTty(const std::string& name, const std::string& devicePath,
                       const std::string& driver, std::optional<int> uartType,
                       const std::string& bus) {
    const fs::path device = root_ / "devices" / devicePath;
    const fs::path tty = device / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(tty, root_ / "class" / "tty" / name);
    fs::create_directory_symlink(device, tty / "device");
    bind(device, bus, driver);
    if (uartType) write(tty / "type", std::to_string(*uartType) + "\n");
}

void FakeSysfs::addVirtualTty(const std::string& name) {
    const fs::path tty = root_ / "devices" / "virtual" / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(tty, root_ / "class" / "tty" / name);
}

void FakeSysfs::bind(const fs::path& device, const std::string& bus, const std::string& driver) {
    const fs::path driverDir = root_ / "bus" / bus / "drivers" / driver;
    fs::create_directories(driverDir);
    fs::create_directories(device);
    fs::create_directory_symlink(driverDir, device / "driver");
    fs::create_directory_symlink(root_ / "bus" / bus, device / "subsystem");
}

void FakeSysfs::write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

void FakeSysfs::usbDevice(const std::string& path, const std::string& vendor,
                          const std::string& product, const std::string& manufacturer,
                          const std::string& productName, const std::string& serial) {
    const fs::path dir = root_ / "devices" / path;
    write(dir / "idVendor", vendor + "\n");
    write(dir / "idProduct", product + "\n");
    if (!manufacturer.empty()) write(dir / "manufacturer", manufacturer + "\n");
    if (!productName.empty()) write(dir / "product", productName + "\n");
    if (!serial.empty()) write(dir / "serial", serial + "\n");
}

}  // namespace test_support
