#include "dialog/port_discovery.h"

#include "platform/registry/registry.h"

namespace dialog {

namespace {
constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM\\";
// One enumeration step reads the value's data into a buffer of this many bytes
// (with its terminating zero); a value that does not fit ends the enumeration.
constexpr std::size_t kDataBufferUnicode = 2048;
constexpr std::size_t kDataBufferAnsi = 1024;
constexpr std::size_t kNameBufferChars = 1024;

bool Qualifies(const std::string& data, bool ansi) {
    if (data.empty()) return false;
    const char last = data.back();
    if (ansi) return static_cast<signed char>(last) >= '1';
    return static_cast<unsigned char>(last) >= '1';
}
}  // namespace

std::string PickComPort(const std::vector<std::pair<std::string, std::string>>& values, bool ansi) {
    const std::size_t dataBytes = ansi ? kDataBufferAnsi : kDataBufferUnicode;
    // The wide program stores two bytes a character, the ANSI one a byte.
    const std::size_t dataChars = ansi ? dataBytes : dataBytes / 2;
    std::string result;
    for (const auto& [name, rawData] : values) {
        if (name.size() + 1 > kNameBufferChars || rawData.size() + 1 > dataChars) break;
        // The data as a string, up to its terminating zero.
        const std::string data = rawData.substr(0, rawData.find('\0'));
        if (Qualifies(data, ansi)) result = data;
    }
    return result;
}

std::string DiscoverComPort(bool ansi) {
    std::vector<platform::RegValue> values;
    if (platform::regEnumValues(platform::RegRoot::LocalMachine, kSerialCommKey, &values) !=
        platform::RegStatus::Ok)
        return {};
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(values.size());
    for (const auto& v : values) pairs.emplace_back(v.name, v.data);
    return PickComPort(pairs, ansi);
}

std::vector<std::string> FixedPortList() {
    std::vector<std::string> ports;
    for (int i = 1; i <= 16; ++i) ports.push_back("COM" + std::to_string(i));
    return ports;
}

}  // namespace dialog
