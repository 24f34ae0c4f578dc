// The text form of a hive file (documented in docs/registry.md):
//
//   QuillonHive 1
//   K<TAB>Software<TAB>Quillon<TAB>Upgrade      a key: its path, one field per name
//   S<TAB>name<TAB>text                         a string value of the key above
//   V<TAB>type<TAB>name<TAB>hex bytes           a value of any other type
//
// Fields are escaped (\\ \t \n \r and \xHH for the other control bytes), so every
// name and every string round-trips; bytes from 0x80 up are written as they are.
// Every line ends with LF.  Parsing is strict: anything the writer would not write
// (other than a V line of type 1, read as a string) makes the file unreadable, so a
// damaged file is kept aside instead of being half understood.
//
// Thread safety: pure functions.
#pragma once

#include "platform/registry/registry_tree.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HiveParseError {
    size_t line = 0;  // 1-based; 0 for the file as a whole
    std::string reason;
};

std::optional<RegTree> parseHiveText(std::string_view text, HiveParseError* error);
std::string serializeHive(const RegTree& tree);

}  // namespace platform
