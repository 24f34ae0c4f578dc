// The two HKEY_LOCAL_MACHINE keys the program reads.  SERIALCOMM lists one value per
// serial port (name: the device path, data: the COM name), in the port list's order;
// ProductOptions says "WinNT", a workstation, unless the program's compatibility
// setting asks for an old NT whose product type cannot be read.  The keys above them
// exist and hold no values; everything else is absent.
#include "platform/registry/registry_machine.h"

#include "platform/ports/ports.h"
#include "platform/registry/registry_tree.h"
#include "platform/system/system.h"

#include <array>

namespace platform {

namespace {

constexpr std::array<std::string_view, 3> kSerialComm = {"hardware", "devicemap", "serialcomm"};
constexpr std::array<std::string_view, 4> kProductOptions = {"system", "currentcontrolset",
                                                             "control", "productoptions"};

enum class MachineKey { None, Inner, SerialComm, ProductOptions };

template <size_t N>
bool isPrefixOf(const std::vector<std::string> & parts, const std::array<std::string_view, N>& full) {
    if (parts.size() > N) return false;
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] != full[i]) return false;
    return true;
}

MachineKey classify(std::string_view keyPath) {
    std::vector<std::string> parts;
    for (std::string_view p : splitKeyPath(keyPath)) parts.push_back(foldRegName(p));
    if (isPrefixOf(parts, kSerialComm))
        return parts.size() == kSerialComm.size() ? MachineKey::SerialComm : MachineKey::Inner;
    if (isPrefixOf(parts, kProductOptions)) {
        if (parts.size() < kProductOptions.size()) return MachineKey::Inner;
        return productOptionsPresent() ? MachineKey::ProductOptions : MachineKey::None;
    }
    return MachineKey::None;
}

std::vector<RegValue> valuesOf(MachineKey key) {
    std::vector<RegValue> values;
    if (key == MachineKey::SerialComm) {
        for (const SerialPortInfo& port : listSerialPorts())
            values.push_back(RegValue{port.devicePath, kRegSz, port.comName});
    } else if (key == MachineKey::ProductOptions) {
        values.push_back(RegValue{"ProductType", kRegSz, "WinNT"});
    }
    return values;
}

}  // namespace

bool machineKeyExists(std::string_view keyPath) { return classify(keyPath) != MachineKey::None; }

RegStatus machineQueryValue(std::string_view keyPath, std::string_view name, RegValue* out) {
    const MachineKey key = classify(keyPath);
    if (key == MachineKey::None) return RegStatus::NotFound;
    const std::string folded = foldRegName(name);
    for (const RegValue& v : valuesOf(key)) {
        if (foldRegName(v.name) != folded) continue;
        if (out) *out = v;
        return RegStatus::Ok;
    }
    return RegStatus::NotFound;
}

RegStatus machineEnumValues(std::string_view keyPath, std::vector<RegValue>* out) {
    const MachineKey key = classify(keyPath);
    if (key == MachineKey::None) return RegStatus::NotFound;
    if (out) *out = valuesOf(key);
    return RegStatus::Ok;
}

}  // namespace platform
