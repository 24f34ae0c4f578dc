// The registry import, in place of "regedit /s FILE": reads a registry file and
// applies it to the per-user hive in one transaction.  It runs in this process: no
// shell and no other program is started, so nothing in the file's path can change
// what runs.
//
// Accepted files (details in docs/registry.md):
// - "REGEDIT4": UTF-8 (with or without a byte-order mark), or 8-bit text in the ANSI
//   code page when it is not valid UTF-8;
// - "Windows Registry Editor Version 5.00": UTF-16LE with its byte-order mark (or
//   UTF-8 as above).
// Lines: [KEY] creates a key, [-KEY] deletes a key with everything below it,
// "name"="text" and @="text" set string values (escapes \\ and \", also \n and \r),
// "name"=- deletes a value, dword:, hex: and hex(N): set values of other types
// (hex(1) and hex(2) become strings; continuation lines end in a backslash), ';'
// starts a comment.  Keys of other hives than HKEY_CURRENT_USER are skipped with their values.
// A file that is missing, is not a registry file, or has a malformed line (a key
// beyond the limits of registry_tree.h included) changes nothing at all.  The file is
// read with readRegularFile: a folder, FIFO or device is refused at once, and so is
// a file larger than kMaxRegFileBytes.
//
// Thread safety: callable from any thread (the hive serialises the transaction).
#pragma once

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegFileFormat { Regedit4, Version5 };

// One change of a registry file, with key paths relative to HKEY_CURRENT_USER.
struct RegImportOp {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    std::string keyPath;
    RegValue value;  // SetValue: the value; DeleteValue: its name
};

struct RegScript {
    RegFileFormat format = RegFileFormat::Version5;
    std::vector<RegImportOp> ops;
    size_t skippedKeys = 0;    // key lines of other hives (their values are skipped too)
    size_t skippedValues = 0;  // value lines under skipped keys
};

// The largest registry file imported: many times the texts of every language.
inline constexpr size_t kMaxRegFileBytes = 4u << 20;

struct RegFileError {
    size_t line = 0;  // 1-based; 0 for the file as a whole (encoding, header, reading)
    std::string reason;  // for a file that cannot be read, the reason in words; for
                         // a hive that failed, the hive's path and the reason
};

// Parses a registry file's bytes; nothing (and `error` filled) when it is not a
// registry file or has a malformed line.
std::optional<RegScript> parseRegistryFile(std::string_view bytes, RegFileError* error);

// Applies the script's changes to the tree in order; returns whether it changed.
bool applyRegistryScript(const RegScript& script, RegTree& tree);

enum class RegImportStatus {
    Ok,
    FileUnreadable,   // missing or unreadable file, or not a regular file
    NotRegistryFile,  // bad encoding or header, or a malformed line
    HiveFailed,       // the hive could not be read or written
};

// Reads and parses the registry file at `filePath`; nothing when it cannot be read
// (FileUnreadable) or is no registry file (NotRegistryFile), with `error` filled.
std::optional<RegScript> readRegistryFile(const std::string& filePath, RegImportStatus* status,
                                          RegFileError* error);

// Imports `filePath` into HKEY_CURRENT_USER: on POSIX systems the per-user hive, in
// one transaction; on Windows the real registry, through the registry functions
// (registry.h), change by change in the file's order once the whole file has been
// parsed.  The registry there has no transaction: when it refuses a change half way
// (HiveFailed, `error` naming the key and the reason), the changes before it stay
// and none after it is made.
RegImportStatus importRegistryFile(const std::string& filePath, RegFileError* error = nullptr);
// Imports `filePath` into `hive`, in one transaction.
RegImportStatus importRegistryFile(const std::string& filePath, Hive& hive,
                                   RegFileError* error = nullptr);

}  // namespace platform
