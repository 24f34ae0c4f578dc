// The registry: hierarchical keys holding named values, in place of the Windows
// registry, with what the text catalog, the port discovery and the version probe
// need: open or create a key along a path, read a (string) value, enumerate values.
//
// On Windows the functions reg* below go to the real registry (docs/windows.md); the
// rest of this comment describes POSIX systems, and the Hive class everywhere.
//
// HKEY_CURRENT_USER is the per-user hive, a text file (format in docs/registry.md):
// $QUILLON_HIVE when set, else $XDG_CONFIG_HOME/quillon/hive (default
// ~/.config/quillon/hive; on Windows %APPDATA%\Quillon\hive).  Every operation loads
// the file, and one that changes the hive writes it back atomically (temporary file,
// fsync, rename), all under a process-wide mutex and an flock on "<hive>.lock", so
// no thread, second process or crash can leave a broken file.  A hive file that
// cannot be parsed (or is larger than kMaxHiveBytes) is renamed to
// "<hive>.broken-<time>" and a fresh hive is begun. A hive that cannot be written (a
// read-only folder) is still read.  The library never prints: what the user should
// know of the hive (kept aside, cannot be read or written, with the path and the
// reason) goes to the handler the program sets with setRegistryNoticeHandler.
//
// HKEY_LOCAL_MACHINE is read-only and answered from the system: the serial port list
// (HARDWARE\DEVICEMAP\SERIALCOMM, value name = device path, data = COM name) and
// SYSTEM\CurrentControlSet\Control\ProductOptions (ProductType "WinNT").
//
// Key paths are backslash-separated; empty components (a leading, doubled or
// trailing backslash) are ignored.  Key and value names compare case-insensitively
// in ASCII and keep the case they were created with.  The value name "" is the
// key's default value.  String values hold UTF-8 text.
//
// Thread safety: every function and every Hive method may be called from any thread
// at any time; each call is one complete transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegTree;

enum class RegRoot { CurrentUser, LocalMachine };

enum class RegStatus {
    Ok,
    NotFound,      // no such key or value
    WrongType,     // the value exists but is not a string
    AccessDenied,  // a change asked of the read-only HKEY_LOCAL_MACHINE
    Failed,        // the hive file could not be read or written (I/O, permissions)
    BadKeyPath,    // a key to create lies beyond the limits (registry_tree.h)
};

// The largest hive file read or written.  A hive beyond it was not written by us
// and is kept aside like a damaged one.
inline constexpr std::size_t kMaxHiveBytes = 64u << 20;

// Receives the registry's notices, one sentence each.  Called on the thread of the
// operation, one call at a time.
using RegNoticeHandler = std::function<void(const std::string&)>;
// Sets (or, with an empty handler, removes) the receiver of the notices.  Without
// one, notices are dropped.
void setRegistryNoticeHandler(RegNoticeHandler handler);

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Whether values of the type hold text: REG_SZ, and REG_EXPAND_SZ (not expanded).
inline bool isStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz; }

struct RegValue {
    std::string name;
    uint32_t type = kRegSz;
    std::string data;  // string types: UTF-8 text; every other type: the raw bytes
    bool operator==(const RegValue&) const = default;
};

// One hive file.  Cheap to construct: it holds only the path.
class Hive {
public:
    explicit Hive(std::string path) : path_(std::move(path)) {}

    // The per-user hive's path, from the environment at the time of the call.
    static std::string defaultPath();
    // The per-user hive.
    static Hive currentUser() { return Hive(defaultPath()); }

    const std::string& path() const { return path_; }

    // Creates the key and every missing key above it (empty).
    RegStatus createKey(std::string_view keyPath);
    // Ok when the key exists.  Creates nothing.
    RegStatus openKey(std::string_view keyPath) const;
    // Reads one value.  Creates nothing.
    RegStatus queryValue(std::string_view keyPath, std::string_view name, RegValue* out) const;
    // Reads one string value (isStringType); WrongType for a value of another type.
    RegStatus queryString(std::string_view keyPath, std::string_view name,
                          std::string* out) const;
    // Creates the key path as createKey does, then reads one string value of it; one
    // transaction, which writes the file only when a key had to be created.
    RegStatus createKeyAndQueryString(std::string_view keyPath, std::string_view name,
                                      std::string* out);
    // The key's values, in the order they were first set (the real registry of
    // Windows keeps an order of its own).
    RegStatus enumValues(std::string_view keyPath, std::vector<RegValue>* out) const;
    // Sets a value, creating the key path as needed.
    RegStatus setValue(std::string_view keyPath, const RegValue& value);
    RegStatus setString(std::string_view keyPath, std::string_view name, std::string_view text);
    RegStatus deleteValue(std::string_view keyPath, std::string_view name);
    // Deletes the key with everything below it.
    RegStatus deleteKey(std::string_view keyPath);

    // One read-modify-write transaction: `change` edits the tree and returns whether
    // it changed anything; the hive is written only then.  On Failed, `problem`
    // (when given) gets the notice: the hive's path and the reason.
    RegStatus update(const std::function<bool(RegTree&)>& change, std::string* problem = nullptr);
    // One read transaction.
    RegStatus read(const std::function<void(const RegTree&)>& look) const;

private:
    RegStatus transact(bool mayWrite, const std::function<bool(RegTree&)>& body,
                       std::string* problem) const;
    std::string path_;
};

// The registry seen by the program.  On POSIX systems HKEY_CURRENT_USER goes to
// Hive::currentUser() and HKEY_LOCAL_MACHINE to the system's answers.  On Windows
// both go to the real registry through the registry functions (names and string
// values UTF-16 there, UTF-8 here); the hive file is not used.  There
// $QUILLON_REGISTRY_USER_KEY, when set, names a key of HKEY_CURRENT_USER that
// stands for HKEY_CURRENT_USER (tests keep their keys apart with it).  The
// answers are the same on both: NotFound, AccessDenied for a change of
// HKEY_LOCAL_MACHINE, BadKeyPath beyond the limits of registry_tree.h, Failed for
// anything else the system refuses.
RegStatus regCreateKey(RegRoot root, std::string_view keyPath);
RegStatus regOpenKey(RegRoot root, std::string_view keyPath);
RegStatus regQueryValue(RegRoot root, std::string_view keyPath, std::string_view name,
                        RegValue* out);
RegStatus regQueryString(RegRoot root, std::string_view keyPath, std::string_view name,
                         std::string* out);
RegStatus regCreateKeyAndQueryString(RegRoot root, std::string_view keyPath,
                                     std::string_view name, std::string* out);
RegStatus regEnumValues(RegRoot root, std::string_view keyPath, std::vector<RegValue>* out);
// Changes, of HKEY_CURRENT_USER only (HKEY_LOCAL_MACHINE answers AccessDenied).
// Setting a value creates its key path; deleting a key deletes everything below it,
// and the hive's root is never deleted (AccessDenied).
RegStatus regSetValue(RegRoot root, std::string_view keyPath, const RegValue& value);
RegStatus regDeleteValue(RegRoot root, std::string_view keyPath, std::string_view name);
RegStatus regDeleteKey(RegRoot root, std::string_view keyPath);

}  // namespace platform
