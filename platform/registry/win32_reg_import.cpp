// The registry import on Windows: the parsed file, applied to the real
// HKEY_CURRENT_USER through the registry functions, in the file's order.  No
// registry editor is started and no command line is built.
#include "platform/registry/reg_import.h"

namespace platform {

namespace {

const char* verbOf(RegImportOp::Kind kind) {
    switch (kind) {
    case RegImportOp::Kind::CreateKey: return "create the key";
    case RegImportOp::Kind::DeleteKey: return "delete the key";
    case RegImportOp::Kind::SetValue: return "set a value of";
    case RegImportOp::Kind::DeleteValue: return "delete a value of";
    }
    return "change";
}

const char* reasonOf(RegStatus s) {
    switch (s) {
    case RegStatus::AccessDenied: return "permission denied";
    case RegStatus::BadKeyPath: return "the key is beyond the registry's limits";
    default: return "the registry refused the change";
    }
}

// One change; a key or value that is already gone counts as deleted.
RegStatus apply(const RegImportOp& op) {
    constexpr RegRoot user = RegRoot::CurrentUser;
    RegStatus s = RegStatus::Ok;
    switch (op.kind) {
    case RegImportOp::Kind::CreateKey: return regCreateKey(user, op.keyPath);
    case RegImportOp::Kind::DeleteKey: s = regDeleteKey(user, op.keyPath); break;
    case RegImportOp::Kind::SetValue: return regSetValue(user, op.keyPath, op.value);
    case RegImportOp::Kind::DeleteValue: s = regDeleteValue(user, op.keyPath, op.value.name); break;
    }
    return s == RegStatus::NotFound ? RegStatus::Ok : s;
}

}  // namespace

RegImportStatus importRegistryFile(const std::string& filePath, RegFileError* error) {
    RegImportStatus status;
    const auto script = readRegistryFile(filePath, &status, error);
    if (!script) return status;
    for (const RegImportOp& op : script->ops) {
        const RegStatus s = apply(op);
        if (s == RegStatus::Ok) continue;
        if (error) {
            *error = RegFileError{0, std::string("the registry could not ") + verbOf(op.kind) +
                                         " HKEY_CURRENT_USER\\" + op.keyPath + " (" +
                                         reasonOf(s) + "); the changes before it were made"};
        }
        return RegImportStatus::HiveFailed;
    }
    return RegImportStatus::Ok;
}

}  // namespace platform
