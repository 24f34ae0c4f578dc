// The version record on Windows: the system's own answer, through GetVersionExW for
// the Unicode build and GetVersionExA for the ANSI build, with the record the
// caller offers (systems before NT 4.0 SP6 refuse the extended one).  Whatever
// compatibility layer the system applies to the program (Windows' own, or Wine's
// per-program version setting) is part of that answer.
#include "platform/system/system.h"

#include "platform/registry/registry.h"
#include "platform/system/win32_text.h"

#include <windows.h>

#include <cstring>
#include <iterator>

namespace platform {

namespace {

template <typename Record>
void copyNumbers(const Record& r, OsVersionInfo* info) {
    info->majorVersion = r.dwMajorVersion;
    info->minorVersion = r.dwMinorVersion;
    info->buildNumber = r.dwBuildNumber;
    info->platformId = r.dwPlatformId;
}

}  // namespace

bool getVersionEx(VersionRecord record, OsVersionInfo* info) {
    OSVERSIONINFOEXW r;
    std::memset(&r, 0, sizeof r);
    r.dwOSVersionInfoSize =
        record == VersionRecord::Extended ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&r))) return false;
    if (info) {
        copyNumbers(r, info);
        r.szCSDVersion[std::size(r.szCSDVersion) - 1] = 0;
        info->servicePack = utf8FromWide(r.szCSDVersion);
    }
    return true;
}

bool getVersionExAnsi(VersionRecord record, OsVersionInfo* info) {
    OSVERSIONINFOEXA r;
    std::memset(&r, 0, sizeof r);
    r.dwOSVersionInfoSize =
        record == VersionRecord::Extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&r))) return false;
    if (info) {
        copyNumbers(r, info);
        r.szCSDVersion[std::size(r.szCSDVersion) - 1] = 0;
        info->servicePack = ansiToUtf8(r.szCSDVersion);
    }
    return true;
}

// The key is read from the real registry; its absence is the system's own answer.
bool productOptionsPresent() {
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    return regOpenKey(RegRoot::LocalMachine, key) == RegStatus::Ok;
}

}  // namespace platform
