// A file that records are appended to whole, such as a run log or a journal: each
// append is one write at the file's end, so appends from several threads or processes
// never interleave inside a record.
//
// What a record that is not written whole leaves: a write that the disk (or the
// file's size limit) cut short is taken back, so the file ends as it did before the
// append; where it cannot be taken back (another writer appended after it, or the
// system refuses), the next record is started on a line of its own, so that a cut
// record never swallows the one after it.  Either way the append reports it.
//
// Durable (the default): each record is on the disk (fsync, FlushFileBuffers) before
// append returns Written, so a power failure loses no record that was reported
// written.
//
// Only a regular file is opened (or a symbolic link to one): a FIFO, a device, a
// socket or a folder is refused with the reason, never waited on or written to.
//
// Threading: append may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class AppendResult {
    Written,  // whole (and on the disk, when durable)
    Failed,   // not written; `reason` says why
    Partial,  // the file took only part of it, which was taken back or cut off from
              // the next record (see above); `reason` says why
};

enum class Durability {
    Synced,    // each record reaches the disk before append returns
    Buffered,  // the system writes it when it chooses
};

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // Appends `bytes` in one write.  Failed and Partial set `reason` in words.
    virtual AppendResult append(std::string_view bytes, std::string& reason) = 0;
};

// Opens the regular file `path` for appending, creating it; nothing, and `reason` in
// words, when it cannot or when `path` is no regular file.
std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& reason,
                                           Durability durability = Durability::Synced);

}  // namespace platform
