// The append-only file on Windows takes only a file on a disk: a named pipe (whose
// server would read the records, or never read them) and a device are refused at
// once with the reason; a plain file still takes its records, flushed to the disk.
#include "platform/system/append_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::string utf8Of(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(Win32AppendFileOpen, NamedPipeAndDeviceAreRefusedAndAFileIsWritten) {
    const std::string pipeName = "\\\\.\\pipe\\quillon-log-" + std::to_string(GetCurrentProcessId());
    const std::wstring widePipe(pipeName.begin(), pipeName.end());
    const HANDLE server = CreateNamedPipeW(widePipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 2, 512, 512, 0,
                                           nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const std::string& path : {pipeName, std::string("NUL")}) {
        SCOPED_TRACE(path);
        std::string reason;
        EXPECT_FALSE(platform::openAppendFile(path, reason));
        EXPECT_EQ(reason, "it is not a regular file");
    }
    CloseHandle(server);

    const fs::path file = fs::temp_directory_path() / ("quillon-log-" + std::to_string(GetCurrentProcessId()));
    std::string reason;
    {
        auto log = platform::openAppendFile(utf8Of(file), reason);
        ASSERT_TRUE(log) << reason;
        EXPECT_EQ(log->append("one\n", reason), platform::AppendResult::Written) << reason;
        EXPECT_EQ(log->append("two\n", reason), platform::AppendResult::Written) << reason;
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
    in.close();
    fs::remove(file);
}

}  // namespace
