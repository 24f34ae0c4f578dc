// Whole-file reads: a regular file is read; anything else is refused at once with a
// reason a user can act on, and a FIFO never blocks the reader.
#include "platform/system/file_read.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(FileReadTest, ReadsARegularFileWhole) {
    test_support::TempDir dir{"platform"};
    const std::string text(200000, 'x');
    const auto file = dir.write("image.mbl", text);
    // The limit is 1048576 bytes, well above the 200000 written, so size is no ground for refusal
    // here.
    const FileReadResult r = readRegularFile(file.string(), 1 << 20);
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_EQ(r.content, text);
    EXPECT_EQ(r.reason(), "");
}

TEST(FileReadTest, RefusesWhatIsNotARegularFileWithItsReason) {
    test_support::TempDir dir{"platform"};
    const std::string fifo = (dir.path() / "fifo").string();
    // No process ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sock = (dir.path() / "sock").string();
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address holds the path in a small fixed array. The size must be strictly less, to leave
    // room for the terminating zero; otherwise snprintf would cut the path and bind would create
    // the socket under another name.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // One byte more than the limit of 1024 passed below, the smallest size that must be refused.
    const auto big = dir.write("big", std::string(1025, 'b'));

    struct Case {
        std::string path;
        FileReadError error;
        const char* reason;
    } cases[] = {
        {(dir.path() / "missing").string(), FileReadError::NotFound, "it does not exist"},
        {(dir.path() / "missing" / "below").string(), FileReadError::NotFound, "it does not exist"},
        {"", FileReadError::NotFound, "it does not exist"},
        {dir.path().string(), FileReadError::Folder, "it is a folder, not a file"},
        {fifo, FileReadError::Fifo, "it is a named pipe (FIFO), not a file"},
        {"/dev/null", FileReadError::Device, "it is a device, not a file"},
        {sock, FileReadError::Socket, "it is a socket, not a file"},
        {big.string(), FileReadError::TooLarge, "it is larger than 1024 bytes"},
    };
    for (const Case& c : cases) {
        const FileReadResult r = readRegularFile(c.path, 1024);
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(r.reason(), c.reason) << c.path;
        // A refusal must not hand over partial content, not even for the file that is too large.
        EXPECT_TRUE(r.content.empty());
    }
    ::close(s);
}

TEST(FileReadTest, NamesTheSystemsReasonInPlainWords) {
    // Root reads every file, so the missing permission is shown through its errno.
    EXPECT_EQ(reasonForErrno(EACCES), "permission denied");
    EXPECT_EQ(reasonForErrno(ENOENT), "it does not exist");
    EXPECT_EQ(reasonForErrno(EISDIR), "it is a folder, not a file");
    // An errno without a wording of its own falls back to the system's text.
    EXPECT_EQ(reasonForErrno(EIO), std::strerror(EIO));
}

}  // namespace
}  // namespace platform
