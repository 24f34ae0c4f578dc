// What a hive transaction asks of the file system besides reading the file
// (readRegularFile): the writers' lock, the atomic replacement and keeping an
// unreadable file aside.  Failures come with their reason in words ("permission
// denied", "the disk is full", ...), ready for the registry's notices.
//
// Thread safety: the functions may be called from any thread; a HiveLock is held by
// one thread.  The lock keeps other processes out; the registry's own mutex keeps
// the threads of this one apart.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The lock on "<hive>.lock" that one writer at a time holds.  Released when the
// object goes, and by the system when the process ends, however it ends.
class HiveLock {
public:
    // Makes the hive's folder (private to the user) and waits for the lock, blocking
    // without spinning.  A folder or lock file that cannot be made leaves the hive
    // readable but not writable: writeRefusal() says why, and no lock is held.
    static HiveLock take(const std::string& hivePath);

    HiveLock(HiveLock&&) noexcept;
    HiveLock& operator=(HiveLock&&) noexcept;
    ~HiveLock();

    // The lock file is there but could not be locked: the reason; else "".
    const std::string& failure() const { return failure_; }
    // Why the hive may not be written (its folder or lock file cannot be made); "" when
    // it may.
    const std::string& writeRefusal() const { return writeRefusal_; }

private:
    struct Held;  // the system's lock object
    HiveLock();
    std::unique_ptr<Held> held_;
    std::string failure_;
    std::string writeRefusal_;
};

// Replaces the file at `path` by `data` so that a reader sees the old or the new
// file whole and a crash at any point leaves one of them.  Only the holder of the
// hive's lock may call it.  False with the reason.
bool replaceFileAtomically(const std::string& path, std::string_view data, std::string* reason);

// Renames the file at `path` to "<path>.broken-<local time>" (with "-1", "-2", ...
// when that name is taken).  The new name, or "" with the reason.
std::string moveAsideAsBroken(const std::string& path, std::string* reason);

}  // namespace platform
