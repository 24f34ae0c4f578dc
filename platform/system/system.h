// System services the application shell asks of the operating system: the system
// default language identifier, the named single-instance mutex, the version record
// (with a per-program compatibility setting), the current directory, the test for
// one name in a folder, the program's own name and the conversion to and from the
// ANSI code page.  On Windows they are the system's own calls; on POSIX systems
// they stand in for them.
//
// See docs/registry.md for the compatibility setting and the ANSI code page, and
// docs/windows.md for the Windows forms.
//
// Thread safety: every free function may be called from any thread; each reads the
// environment and the system afresh.  A NamedMutex object is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// ---- Language -------------------------------------------------------------

// The language identifier of a locale name such as "fr_FR.UTF-8", "de-AT" or
// "ja_JP.eucJP@x": the exact language and region when the table has them, else the
// language's primary identifier, else 1033 (US English).  "C" and "POSIX" give 1033.
uint16_t langIdFromLocaleName(std::string_view localeName);

// The system default language identifier.  POSIX: the locale named by LC_ALL,
// LC_MESSAGES or LANG (the first that is set and not empty), else the LANG of the
// system's locale file (/etc/default/locale, /etc/locale.conf), else 1033.
// Windows: GetSystemDefaultLangID.
uint16_t systemDefaultLangId();

// ---- Single-instance mutex -------------------------------------------------

// A named mutex that one process at a time can own.  POSIX: an exclusive flock on a
// file in the user's runtime directory ($XDG_RUNTIME_DIR, else /tmp with the user id
// in the file name).  Windows: a mutex object of that name in the session
// (CreateMutexW; a name with a backslash other than a "Local\" or "Global\"
// prefix fails).  The system frees the name when the process ends, however it
// ends.  A second attempt in the same process also finds the name taken.
class NamedMutex {
public:
    enum class Outcome {
        Acquired,       // this process now owns the name
        AlreadyExists,  // another owner holds it
        Failed,         // the lock file could not be used (see docs/registry.md)
    };

    // Creates the mutex owned by the caller.  Null unless the outcome is Acquired.
    static std::unique_ptr<NamedMutex> create(std::string_view name, Outcome* outcome);
    // The lock file that stands for `name` (Windows: the mutex object's name, which
    // a set XDG_RUNTIME_DIR scopes there too).
    static std::string lockPathFor(std::string_view name);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Gives the name up; later calls do nothing.
    void release();
    bool owned() const { return held_ != nullptr; }

private:
    struct Held;  // the system's lock object
    explicit NamedMutex(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

// ---- Version record --------------------------------------------------------

inline constexpr uint32_t kPlatformWin32s = 0;
inline constexpr uint32_t kPlatformWindows = 1;  // Windows 95, 98, ME
inline constexpr uint32_t kPlatformNt = 2;

struct OsVersionInfo {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    std::string servicePack;  // the service-pack text (" A" marks 98 Second Edition)
};

// Which record the caller offers: the extended one is known to NT 4.0 SP6 and
// later, the basic one to every system.
enum class VersionRecord { Basic, Extended };

// Fills `info` as the system would answer for that record; false when the system
// does not accept the record.  POSIX systems answer as the current NT family unless
// the program's compatibility setting names another system (docs/registry.md).
// Windows answers itself: GetVersionExW, with OSVERSIONINFOW or OSVERSIONINFOEXW.
bool getVersionEx(VersionRecord record, OsVersionInfo* info);
// The same as the ANSI build asks it (Windows: GetVersionExA, the service-pack text
// read in the ANSI code page); on POSIX systems the same answer as getVersionEx.
bool getVersionExAnsi(VersionRecord record, OsVersionInfo* info);

// The compatibility setting of the running program: the string value "Version" of
// HKEY_CURRENT_USER\Software\Quillon\Compatibility\<program name>, or "" when unset.
// Reading it creates no key.
std::string compatibilitySetting();

// Whether HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ProductOptions exists
// for the running program.  POSIX: unless the setting is "NT4-no-product-type".
// Windows: whether the real key exists (the setting plays no part there).
bool productOptionsPresent();

// ---- Program, folders ------------------------------------------------------

// The program file's name without its extension ("Upgrade" for .../Upgrade), or
// the name set with setProgramName().
std::string programName();
// Replaces the program name for the rest of the process ("" goes back to the file
// name).  For tests and for programs that are started under another file name.
void setProgramName(std::string name);

// The last part of `path`: what follows its last path separator ('/' on POSIX
// systems; '/' or '\\' on Windows, which takes either), or the whole path when it has
// none.  "" for a path that ends in a separator.
std::string fileNameOf(std::string_view path);

// The process's own id, as the system numbers processes.
long currentProcessId();

// `when` as a calendar time in the local time zone and in UTC (thread-safe).
void localAndUtcTime(std::time_t when, std::tm& local, std::tm& utc);

// The current directory of the process; nothing when it cannot be read (removed,
// or not reachable any more).
std::optional<std::string> currentDirectory();

// True when `folder` holds an entry named exactly `name` of any kind: a folder, a
// file, a link (even a dangling one) or a device.  A name with a path separator,
// "." and ".." are never entries; on Windows neither is a name with a wildcard (*
// or ?), and names compare as the file system does (case-insensitively).
bool entryExists(const std::string& folder, const std::string& name);

// ---- ANSI code page --------------------------------------------------------

// The name of the ANSI code page: $QUILLON_ANSI_CODEPAGE when set, else, on POSIX
// systems, the character set (an iconv name) of the environment's locale (LC_ALL,
// LC_CTYPE, LANG), and on Windows the system's code page (GetACP) as "CP1252" or
// "UTF-8".  On Windows the setting is one of "UTF-8", "CPnnnn", "windows-nnnn" or
// "nnnn" naming a code page the system has; any other is ignored.
std::string ansiCodePage();

// The code page's default character, put in place of what it cannot show.
inline constexpr char kAnsiDefaultChar = '?';

// Code points to the ANSI code page; each character the code page has no
// equivalent for becomes kAnsiDefaultChar.  Every character is converted on its own
// merits: nothing else is lost.
std::string codePointsToAnsi(std::u32string_view text);
// UTF-8 to the ANSI code page, as above (malformed UTF-8 is read as U+FFFD first).
std::string utf8ToAnsi(std::string_view utf8);
// ANSI code page bytes to UTF-8; bytes that do not decode become U+FFFD.
std::string ansiToUtf8(std::string_view ansi);

}  // namespace platform
