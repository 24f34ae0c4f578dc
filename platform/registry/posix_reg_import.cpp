// The registry import on POSIX systems: HKEY_CURRENT_USER is the per-user hive,
// changed in one transaction.
#include "platform/registry/reg_import.h"

namespace platform {

RegImportStatus importRegistryFile(const std::string& filePath, RegFileError* error) {
    Hive hive = Hive::currentUser();
    return importRegistryFile(filePath, hive, error);
}

}  // namespace platform
