// Files whose records must outlive the program and the machine's power: the run
// journal.  Each append is one write at the file's end followed by a flush to the
// disk (fsync; FlushFileBuffers), and a file that the append created has its folder
// flushed too, so that its name survives as well.  A whole file is replaced by
// writing a temporary file beside it, flushing it, and renaming it over the old one.
// A lock file beside the journal keeps a rewrite from losing what another process
// appends meanwhile: appenders share it, a rewrite holds it alone.
//
// Threading: free functions and a lock object, safe on any thread; the lock is taken
// per process and per open (flock; LockFileEx), so two threads of one process each
// taking it behave as two processes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Creates `folder` and the folders on the way; whether it exists afterwards.
bool makeFolders(const std::string& folder, std::string& reason);

// Appends `bytes` to `path` (created when missing) in one write and flushes the
// file (and, when it was created, its folder) to the disk.  False, with `reason`,
// when it was not written whole or not flushed.
bool appendDurably(const std::string& path, std::string_view bytes, std::string& reason);

// Replaces `path` with `content`: a temporary file beside it, flushed, renamed over
// it, and the folder flushed.  No reader ever sees a part of the new content.
bool replaceDurably(const std::string& path, std::string_view content, std::string& reason);

class FileLock {
public:
    // Waits for the lock on `path` (created when missing): shared with other shared
    // holders, or alone.  Nothing, with `reason`, when the file cannot be used.
    static std::unique_ptr<FileLock> acquire(const std::string& path, bool exclusive,
                                             std::string& reason);
    virtual ~FileLock() = default;
};

// The user's folder for a program's state that should survive restarts: POSIX
// $XDG_STATE_HOME (absolute only), else $HOME/.local/state; Windows the local
// application data folder (%LOCALAPPDATA%).  "" when the system names none.
std::string userStateFolder();

}  // namespace platform
