#include "platform/append_file.h"

#include "platform/file_read.h"
#include "platform/posix_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// O_APPEND makes the kernel put each write at the end as it stands at that moment.
class PosixAppendFile final : public AppendFile {
public:
    explicit PosixAppendFile(UniqueFd fd) : fd_(std::move(fd)) {}

    AppendResult append(std::string_view bytes, std::string& reason) override {
        const ssize_t n = retryOnEintr([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
        if (n == static_cast<ssize_t>(bytes.size())) return AppendResult::Written;
        if (n >= 0) return AppendResult::Partial;
        reason = reasonForErrno(errno);
        return AppendResult::Failed;
    }

private:
    UniqueFd fd_;
};

}  // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& reason) {
    UniqueFd fd(retryOnEintr([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }));
    if (!fd) {
        reason = reasonForErrno(errno);
        return nullptr;
    }
    return std::make_unique<PosixAppendFile>(std::move(fd));
}

}  // namespace platform
