// The append-only file on POSIX: a record cut short by the file-size limit (as by a
// full disk) is taken back, so the next record is whole and readable; what is no
// regular file is refused at once, never waited on; records are written durably.
#include "platform/system/append_file.h"

#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In a child, whose file-size limit does not bind the test: a record that crosses the
// limit is refused in part (SIGXFSZ ignored, as a full disk refuses), then the limit
// is lifted and a third record follows.
TEST(AppendFileTest, RecordCutShortIsTakenBackAndTheNextOneIsWhole) {
    const test_support::TempDir dir("append");
    const fs::path path = dir.path() / "runs.jsonl";
    std::ofstream(path) << "{\"first\":1}\n";
    const std::size_t firstSize = fs::file_size(path);
    test_support::ChildProcess child;
    ASSERT_TRUE(child.start([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        std::string reason;
        auto file = platform::openAppendFile(path.string(), reason);
        if (!file) return 1;
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = firstSize + 10;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        const platform::AppendResult cut = file->append("{\"second\":\"cut by the limit\"}\n", reason);
        if (cut != platform::AppendResult::Partial) return 3;
        if (reason.find("fitted") == std::string::npos) return 4;
        limit.rlim_cur = unlimited;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 5;
        reason.clear();
        if (file->append("{\"third\":3}\n", reason) != platform::AppendResult::Written) return 6;
        return 0;
    }));
    EXPECT_EQ(child.waitExitStatus().value_or(-1), 0);
    EXPECT_EQ(Contents(path), "{\"first\":1}\n{\"third\":3}\n");
}

// Opened in a child: an open that waits for a FIFO's reader must fail the test, not
// hang it.
TEST(AppendFileTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    const test_support::TempDir dir("append");
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "named pipe"},
        {dir.path() / "folder", "folder"},
        {"/dev/null", "device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        test_support::ChildProcess child;
        ASSERT_TRUE(child.start([&] {
            std::string reason;
            const bool opened = platform::openAppendFile(c.path.string(), reason) != nullptr;
            child.tell(!opened && reason.find(c.reason) != std::string::npos ? 'r' : '-');
            return 0;
        }));
        EXPECT_EQ(child.heard(std::chrono::seconds(10)).value_or('?'), 'r')
            << "'?': the open is still waiting";
    }
}

TEST(AppendFileTest, LinkToARegularFileIsWrittenThrough) {
    const test_support::TempDir dir("append");
    const fs::path target = dir.path() / "real.log";
    std::ofstream(target) << "a\n";
    fs::create_symlink(target, dir.path() / "link.log");
    std::string reason;
    auto file = platform::openAppendFile((dir.path() / "link.log").string(), reason);
    ASSERT_TRUE(file) << reason;
    EXPECT_EQ(file->append("b\n", reason), platform::AppendResult::Written) << reason;
    EXPECT_EQ(Contents(target), "a\nb\n");
}

// The open file's flags as the system shows them (/proc/self/fdinfo), for the
// descriptor open on `path`; -1 when none is.
long OpenFlagsOf(const fs::path& path) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string key; info >> key;) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                return std::stol(octal, nullptr, 8);
            }
        }
    }
    return -1;
}

// Each record is on the disk when append returns: the file is written synchronously
// (O_DSYNC), unless the caller asks for buffered writes.
TEST(AppendFileTest, RecordsAreDurableUnlessBufferedIsAsked) {
    const test_support::TempDir dir("append");
    for (const auto durability : {platform::Durability::Synced, platform::Durability::Buffered}) {
        const bool synced = durability == platform::Durability::Synced;
        const fs::path path = fs::canonical(dir.path()) / (synced ? "synced.log" : "buffered.log");
        std::string reason;
        auto file = synced ? platform::openAppendFile(path.string(), reason)
                           : platform::openAppendFile(path.string(), reason, durability);
        ASSERT_TRUE(file) << reason;
        const long flags = OpenFlagsOf(path);
        ASSERT_NE(flags, -1);
        EXPECT_EQ((flags & O_DSYNC) != 0, synced) << std::oct << flags;
    }
}

}  // namespace
