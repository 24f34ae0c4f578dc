// The hive's lock, atomic write and move aside on Windows: LockFileEx on
// "<hive>.lock", a temporary file that is flushed and moved over the hive with
// MoveFileExW (replace, write through), and a move to a free name.  The program
// itself keeps HKEY_CURRENT_USER in the real registry there; this serves the Hive
// class wherever it is used.  Neither the lock file nor the temporary file is reached
// through a symbolic link or junction (FILE_FLAG_OPEN_REPARSE_POINT, and CREATE_NEW
// for the temporary file after a stale one is deleted), and each is checked after
// opening to be a plain file on a disk: a link planted there would otherwise have its
// target created or overwritten.
#include "platform/registry/hive_file.h"

#include "platform/system/win32_text.h"

#include <windows.h>

#include <ctime>
#include <vector>

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // "C:\" and "\" stay whole: a root has no parent.
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the folder and every missing one above it; the error code when it cannot.
DWORD makeFolders(const std::string& folder) {
    std::vector<std::string> missing;
    std::string at = folder;
    while (GetFileAttributesW(wideFromUtf8(at).c_str()) == INVALID_FILE_ATTRIBUTES) {
        missing.push_back(at);
        const std::string parent = parentOf(at);
        if (parent == at) break;
        at = parent;
    }
    if (missing.empty() && !isFolder(folder)) return ERROR_DIRECTORY;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDirectoryW(wideFromUtf8(*it).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
    }
    return ERROR_SUCCESS;
}

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(wideFromUtf8(path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The handle is a plain file on a disk (not a link, junction, folder, pipe or
// device); else the reason.
std::string notAPlainFile(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return "it is not a regular file";
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return win32ErrorText(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a symbolic link";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
    return {};
}

bool writeAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace

struct HiveLock::Held {
    explicit Held(HANDLE h) : file(h) {}
    ~Held() {
        OVERLAPPED whole{};
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(file);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    HANDLE file;
};

HiveLock::HiveLock() = default;
HiveLock::HiveLock(HiveLock&&) noexcept = default;
HiveLock& HiveLock::operator=(HiveLock&&) noexcept = default;
HiveLock::~HiveLock() = default;

HiveLock HiveLock::take(const std::string& hivePath) {
    HiveLock lock;
    DWORD makeError = makeFolders(parentOf(hivePath));
    HANDLE file = INVALID_HANDLE_VALUE;
    if (makeError == ERROR_SUCCESS) {
        const std::string lockPath = hivePath + ".lock";
        file = openFile(lockPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        if (file == INVALID_HANDLE_VALUE) {
            makeError = GetLastError();
            // Readers still take the lock when the file is there, so that they never
            // read while a writer works.
            file = openFile(lockPath, GENERIC_READ, OPEN_EXISTING);
        }
    }
    if (file != INVALID_HANDLE_VALUE) {
        const std::string wrong = notAPlainFile(file);
        if (!wrong.empty()) {
            CloseHandle(file);
            lock.writeRefusal_ = wrong;
            return lock;
        }
    }
    if (makeError != ERROR_SUCCESS) lock.writeRefusal_ = win32ErrorText(makeError);
    if (file == INVALID_HANDLE_VALUE) return lock;
    // Waits in the system, no spinning; the system drops the lock with the handle.
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        lock.failure_ = win32ErrorText(GetLastError());
        CloseHandle(file);
        return lock;
    }
    lock.held_ = std::make_unique<Held>(file);
    return lock;
}

bool replaceFileAtomically(const std::string& path, std::string_view data, std::string* reason) {
    // One temporary name is enough: only the holder of the lock writes.
    const std::string temp = path + ".tmp";
    auto fail = [&](DWORD code) {
        *reason = win32ErrorText(code);
        DeleteFileW(wideFromUtf8(temp).c_str());
        return false;
    };
    // A temporary file left by a crash goes first; whatever is at its name is deleted,
    // never followed (DeleteFileW takes a link itself, not its target).
    if (!DeleteFileW(wideFromUtf8(temp).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        *reason = win32ErrorText(GetLastError());
        return false;
    }
    const HANDLE file = openFile(temp, GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = win32ErrorText(GetLastError());
        return false;
    }
    if (const std::string wrong = notAPlainFile(file); !wrong.empty()) {
        CloseHandle(file);
        *reason = wrong;
        return false;
    }
    const bool written = writeAll(file, data) && FlushFileBuffers(file);
    const DWORD writeError = written ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!written) return fail(writeError ? writeError : ERROR_WRITE_FAULT);
    // Write-through: the move itself is on the disk when the call returns.
    if (!MoveFileExW(wideFromUtf8(temp).c_str(), wideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(GetLastError());
    return true;
}

std::string moveAsideAsBroken(const std::string& path, std::string* reason) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &now);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
    const std::wstring from = wideFromUtf8(path);
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move: try the next.
    for (int n = 0;; ++n) {
        std::string aside = path + ".broken-" + stamp;
        if (n > 0) aside += "-" + std::to_string(n);
        if (MoveFileExW(from.c_str(), wideFromUtf8(aside).c_str(), MOVEFILE_WRITE_THROUGH))
            return aside;
        const DWORD code = GetLastError();
        if ((code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) || n >= 10000) {
            *reason = win32ErrorText(code);
            return {};
        }
    }
}

}  // namespace platform
