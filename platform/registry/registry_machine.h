// HKEY_LOCAL_MACHINE, answered from the system rather than from a file: the serial
// port list and the product options.  Internal to the registry.
//
// Thread safety: callable from any thread; each call asks the system afresh.
#pragma once

#include "platform/registry/registry.h"

namespace platform {

bool machineKeyExists(std::string_view keyPath);
RegStatus machineQueryValue(std::string_view keyPath, std::string_view name, RegValue* out);
RegStatus machineEnumValues(std::string_view keyPath, std::vector<RegValue>* out);

}  // namespace platform
