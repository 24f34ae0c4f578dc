// The registry seen by the program on POSIX systems: HKEY_CURRENT_USER is the
// per-user hive file, HKEY_LOCAL_MACHINE the system's answers (registry_machine.h).
#include "platform/registry/registry.h"

#include "platform/registry/registry_machine.h"
#include "platform/registry/registry_tree.h"

namespace platform {

// Routes each registry call by its root: LocalMachine requests go to the machine* functions or are
// answered here with a fixed status, and the rest go to a Hive obtained afresh from
// Hive::currentUser(), so no state is kept between calls. LocalMachine is read-only: setting and
// deleting are refused with AccessDenied, and creating succeeds only for a key that already
// exists. The hive's status is returned unchanged.
RegStatus regCreateKey(RegRoot root, std::string_view keyPath) {
    if (root == RegRoot::LocalMachine)
        return machineKeyExists(keyPath) ? RegStatus::Ok : RegStatus::AccessDenied;
    return Hive::currentUser().createKey(keyPath);
}

// A missing machine key is NotFound here, whereas regCreateKey answers AccessDenied, because
// opening asks only whether the key exists.
RegStatus regOpenKey(RegRoot root, std::string_view keyPath) {
    if (root == RegRoot::LocalMachine)
        return machineKeyExists(keyPath) ? RegStatus::Ok : RegStatus::NotFound;
    return Hive::currentUser().openKey(keyPath);
}

RegStatus regQueryValue(RegRoot root, std::string_view keyPath, std::string_view name,
                        RegValue* out) {
    if (root == RegRoot::LocalMachine) return machineQueryValue(keyPath, name, out);
    return Hive::currentUser().queryValue(keyPath, name, out);
}

RegStatus regCreateKeyAndQueryString(RegRoot root, std::string_view keyPath,
                                     std::string_view name, std::string* out) {
    if (root == RegRoot::LocalMachine) {
        // The existence test comes first so that a missing key gives AccessDenied, as in
        // regCreateKey, rather than the status of a failed query.
        if (!machineKeyExists(keyPath)) return RegStatus::AccessDenied;
        return regQueryString(root, keyPath, name, out);
    }
    return Hive::currentUser().createKeyAndQueryString(keyPath, name, out);
}

RegStatus regEnumValues(RegRoot root, std::string_view keyPath, std::vector<RegValue>* out) {
    if (root == RegRoot::LocalMachine) return machineEnumValues(keyPath, out);
    return Hive::currentUser().enumValues(keyPath, out);
}

// Machine keys are refused before the path or value is looked at, so even a key that does not
// exist gives AccessDenied.
RegStatus regSetValue(RegRoot root, std::string_view keyPath, const RegValue& value) {
    if (root == RegRoot::LocalMachine) return RegStatus::AccessDenied;
    return Hive::currentUser().setValue(keyPath, value);
}

RegStatus regDeleteValue(RegRoot root, std::string_view keyPath, std::string_view name) {
    if (root == RegRoot::LocalMachine) return RegStatus::AccessDenied;
    return Hive::currentUser().deleteValue(keyPath, name);
}

RegStatus regDeleteKey(RegRoot root, std::string_view keyPath) {
    if (root == RegRoot::LocalMachine) return RegStatus::AccessDenied;
    // The user's hive is never deleted whole.
    if (splitKeyPath(keyPath).empty()) return RegStatus::AccessDenied;
    return Hive::currentUser().deleteKey(keyPath);
}

}  // namespace platform
