// A file that records are appended to whole, such as a run log: each append is one
// write at the file's end, so appends from several threads or processes never
// interleave inside a record, and a crash leaves whole records only (a full disk
// may take part of one; that is reported).
//
// Threading: append may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class AppendResult { Written, Failed, Partial };

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // Appends `bytes` in one write.  Failed sets `reason` in words; Partial means the
    // file took only part of them.
    virtual AppendResult append(std::string_view bytes, std::string& reason) = 0;
};

// Opens `path` for appending, creating it; nothing, and `reason` in words, when it
// cannot.
std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& reason);

}  // namespace platform
