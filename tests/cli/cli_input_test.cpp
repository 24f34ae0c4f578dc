// quillon-upgrade with bad input: options given twice, output that cannot be
// written, and work-folder files that cannot be used, each named with the reason.
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

using cli_test::Result;
using cli_test::RunCommand;

// A stream whose every write fails, as on a full disk.
class FullStream : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

class CliInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hive right in the work folder, where a test puts a folder in its way.
        sandbox_.env().set("QUILLON_HIVE", (work_ / "hive").string());
        sandbox_.env().set("QUILLON_PORT_MAP", (work_ / "ports").string());
    }
    // A run that stops at the image check, after the texts are imported.
    Result RunInWorkFolder() {
        return RunCommand({"--port", "sim:none", "--image", (work_ / "missing.mbl").string(), "--work-dir",
                    work_.string()});
    }
    test_support::Sandbox sandbox_{"cli-input"};
    const fs::path work_ = sandbox_.root();
};

TEST_F(CliInputTest, AnOptionGivenTwiceIsAUsageError) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "COM1", "--port", "COM2", "--image", "x.mbl"},
        {"--port", "COM1", "--image", "a.mbl", "--image", "b.mbl"},
        {"--port", "COM1", "--image", "a.mbl", "--work-dir", "/tmp", "--work-dir", "/"},
        {"--port", "COM1", "--image", "a.mbl", "--recovery", "--serial", "QVF0012345",
         "--serial", "QVF0099999"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = RunCommand(args);
        EXPECT_EQ(r.status, cli::kExitUsage);
        EXPECT_NE(r.err.find("is given twice"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("see quillon-upgrade --help"), std::string::npos);
    }
}

TEST_F(CliInputTest, APortListThatCannotBeWrittenIsNoSuccess) {
    std::ofstream(work_ / "ports") << "COM7 = sim:forte\n";
    FullStream full;
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(cli::RunUpgradeCommand({"--list-ports"}, out, err, false), cli::kExitUsage);
    EXPECT_NE(err.str().find("could not be written"), std::string::npos) << err.str();

#ifndef _WIN32
    // The program itself, with its output on a full device.
    const std::string command = "QUILLON_PORT_MAP=" + (work_ / "ports").string() +
                                " " QUILLON_UPGRADE_BIN " --list-ports > /dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), cli::kExitUsage);
#endif

    // A closed pipe (`| head` that has ended) does not kill the program: it ends with
    // the same status and says that the command itself succeeded.
    // Nobody will ever read the output.
    test_support::ChildProcess child(test_support::ChildProcess::Stream::Unread,
                                     test_support::ChildProcess::Stream::Piped);
    ASSERT_TRUE(child.startProgram(QUILLON_UPGRADE_BIN, {"--help"}));
    child.readErrorToEnd();
    const std::string& errText = child.errorText();
    const std::optional<int> pipedStatus = child.waitExitStatus();
    ASSERT_TRUE(pipedStatus) << "ended by a signal";
    EXPECT_EQ(*pipedStatus, cli::kExitUsage);
    EXPECT_NE(errText.find("succeeded, but its output could not be written"), std::string::npos)
        << errText;
}

TEST_F(CliInputTest, AnUnreadablePortMapIsNamedButTheListGoesOn) {
    fs::create_directories(work_ / "ports");
    const Result r = RunCommand({"--list-ports"});
    EXPECT_EQ(r.status, cli::kExitSuccess);
    EXPECT_NE(r.err.find("port map " + (work_ / "ports").string() + " is not read: it is a folder"),
              std::string::npos)
        << r.err;
}

TEST_F(CliInputTest, AnUpgradeRegThatCannotBeImportedIsNamedWithTheReason) {
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "\\k";
    const struct {
        const char* what;
        std::function<void()> make;
        const char* warning;
    } cases[] = {
        {"folder", [&] { fs::create_directories(work_ / "Upgrade.reg"); },
         "was not imported (it is a folder, not a file)"},
        {"key too deep",
         [&] { std::ofstream(work_ / "Upgrade.reg") << "REGEDIT4\n\n[HKEY_CURRENT_USER" << deep << "]\n"; },
         "was not imported (line 3: key deeper than 512 levels)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_ / "Upgrade.reg");
        c.make();
        const Result r = RunInWorkFolder();
        EXPECT_NE(r.err.find((work_ / "Upgrade.reg").string() + " " + c.warning), std::string::npos) << r.err;
    }
}

#ifndef _WIN32  // Windows keeps the texts in its registry, not in a hive file
TEST_F(CliInputTest, TheHiveNoticesGoToTheErrorStream) {
    fs::create_directories(work_ / "hive");  // a folder where the hive should be
    std::ofstream(work_ / "Upgrade.reg") << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=\"x\"\n";
    const Result r = RunInWorkFolder();
    EXPECT_NE(r.err.find("quillon-upgrade: the registry hive " + (work_ / "hive").string() +
                         " cannot be read: it is a folder"),
              std::string::npos)
        << r.err;
}
#endif

}  // namespace
