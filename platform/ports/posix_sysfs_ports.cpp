// Reading the serial devices out of sysfs: which tty entries are real serial ports,
// their order, and a description from the driver and, for USB adapters, the USB
// device's ids and strings.
#include "platform/ports/posix_sysfs_ports.h"

#include "platform/system/file_read.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <tuple>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Levels walked up from a tty's device to find its driver or its USB device; the
// USB device is two levels up (port, interface, device), the rest is margin.
constexpr int kMaxAncestors = 6;

// First line of a sysfs attribute, without the line end; empty when unreadable.
std::string readAttribute(const fs::path& file) {
    // Attributes are a line each; the limit only keeps a stray file from being read.
    const FileReadResult content = readRegularFile(file.string(), 64 * 1024);
    if (!content.ok()) return {};
    std::string line = content.content.substr(0, content.content.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::string linkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// A serial-core port whose UART type is 0 (PORT_UNKNOWN) has no hardware behind it.
bool isPhantomPort(const fs::path& entry) {
    const std::string type = readAttribute(entry / "type");
    return type == "0";
}

bool isWithin(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

std::string describe(const fs::path& entry, const fs::path& root) {
    std::error_code ec;
    const fs::path device = fs::canonical(entry / "device", ec);
    if (ec) return {};

    // The driver: newer kernels put a generic serial-core "port" device between the
    // tty and the hardware; its driver says nothing, so look past it.
    std::string driver;
    fs::path at = device;
    for (int level = 0; level < kMaxAncestors && isWithin(at, root); ++level) {
        if (linkName(at / "subsystem") != "serial-base") {
            driver = linkName(at / "driver");
            break;
        }
        at = at.parent_path();
    }

    std::vector<std::string> parts;
    if (!driver.empty()) parts.push_back(driver);

    // A USB adapter: the nearest ancestor with USB ids is the USB device itself.
    at = device;
    for (int level = 0; level < kMaxAncestors && isWithin(at, root) && at != root; ++level) {
        if (fs::exists(at / "idVendor", ec)) {
            const std::string vendor = readAttribute(at / "idVendor");
            const std::string product = readAttribute(at / "idProduct");
            if (!vendor.empty() || !product.empty()) parts.push_back("USB " + vendor + ":" + product);
            std::string name = readAttribute(at / "manufacturer");
            const std::string productName = readAttribute(at / "product");
            if (!productName.empty()) name += (name.empty() ? "" : " ") + productName;
            if (!name.empty()) parts.push_back(name);
            const std::string serial = readAttribute(at / "serial");
            if (!serial.empty()) parts.push_back("serial " + serial);
            break;
        }
        at = at.parent_path();
    }

    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Sort key: kind (ttyS, ttyUSB, ttyACM, others), then the name before the number,
// then the number compared as a number ("ttyS2" before "ttyS10"), then the name.
struct OrderKey {
    int kind;
    std::string stem;
    std::string number;  // digits without leading zeros
    std::string name;

    bool operator<(const OrderKey& other) const {
        return std::forward_as_tuple(kind, stem, number.size(), number, name) <
               std::forward_as_tuple(other.kind, other.stem, other.number.size(), other.number,
                                     other.name);
    }
};

OrderKey orderKeyOf(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    OrderKey key{3, name.substr(0, digits), name.substr(digits), name};
    if (key.stem == "ttyS") key.kind = 0;
    else if (key.stem == "ttyUSB") key.kind = 1;
    else if (key.stem == "ttyACM") key.kind = 2;
    key.number.erase(0, std::min(key.number.find_first_not_of('0'), key.number.size()));
    return key;
}

}  // namespace

std::string sysfsRoot() {
    const char* root = std::getenv("QUILLON_SYSFS_ROOT");
    return root && *root ? std::string(root) : std::string("/sys");
}

std::vector<MachineSerialPort> scanSysfsSerialPorts(const std::string& root) {
    std::error_code ec;
    const fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec) return {};
    std::vector<std::pair<OrderKey, MachineSerialPort>> found;
    for (fs::directory_iterator it(canonicalRoot / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        // Only entries with a device behind them; the virtual consoles, ptys and
        // the like have none.
        std::error_code linkError;
        if (!fs::exists(entry / "device", linkError)) continue;
        if (isPhantomPort(entry)) continue;
        MachineSerialPort port{name, "/dev/" + name, describe(entry, canonicalRoot)};
        if (port.description.empty()) port.description = name;
        found.emplace_back(orderKeyOf(name), std::move(port));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MachineSerialPort> ports;
    for (auto& [key, port] : found) ports.push_back(std::move(port));
    return ports;
}

bool sysfsUsbIdentity(const std::string& root, const std::string& ttyName, SysfsUsbIdentity& usb) {
    usb = {};
    std::error_code ec;
    const fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec || ttyName.empty() || ttyName.find('/') != std::string::npos) return false;
    fs::path at = fs::canonical(canonicalRoot / "class" / "tty" / ttyName / "device", ec);
    if (ec) return false;
    for (int level = 0; level < kMaxAncestors && isWithin(at, canonicalRoot) && at != canonicalRoot; ++level) {
        if (fs::exists(at / "idVendor", ec)) {
            usb.vendor = readAttribute(at / "idVendor");
            usb.product = readAttribute(at / "idProduct");
            usb.serial = readAttribute(at / "serial");
            usb.busPath = at.filename().string();
            return true;
        }
        at = at.parent_path();
    }
    return false;
}

std::vector<MachineSerialPort> listMachineSerialPorts() { return scanSysfsSerialPorts(sysfsRoot()); }

}  // namespace platform
