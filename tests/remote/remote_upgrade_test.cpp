// Whole upgrades by quillon-upgrade's code of interfaces behind ser2net on
// 127.0.0.1 (rfc2217://127.0.0.1:PORT), each interface a quillon-sim-pty
// --pty-loader whose end report tells what the flash and information flash hold
// afterwards.  Pauses shortened, the simulator unpaced; the paced runs are the
// benchmark's (bench/remote_link_bench.cpp).
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"
#include "platform/system/clock.h"
#include "tests/support/sandbox.h"
#include "tests/support/ser2net_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::Ser2netServer;
using test_support::SimPtyPeer;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output that another thread may wait on while the run writes it.
class WatchedOutput : public std::streambuf {
public:
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Waits until the text matches `pattern`; whether it did within `limit`.
    bool waitFor(const std::regex& pattern, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return std::regex_search(text_, pattern); });
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        {
            std::lock_guard lock(mutex_);
            text_.append(s, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

class RemoteUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test_support::findSer2net().empty()) << test_support::kNoSer2net;
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT");
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Upgrade.reg", work_ / "Upgrade.reg");
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Demo/QVF-demo.mbl", image_);
    }

    fs::path reportOf(const std::string& serial) const { return work_ / ("report-" + serial); }

    // A simulated Forte with `serial`, its loader reached across the pseudo-terminal.
    std::unique_ptr<SimPtyPeer> interface(const std::string& serial) {
        return std::make_unique<SimPtyPeer>(
            QUILLON_SIM_PTY_BIN,
            std::vector<std::string>{"--pty-loader", "--serial", serial, "--report-file",
                                     reportOf(serial).string(), "--expect-image", image_.string()});
    }

    std::vector<std::string> upgradeArgs(const std::string& ports) const {
        return {"--port", ports, "--image", image_.string(), "--work-dir", work_.string()};
    }

    // What the interface holds after its peer was stopped: the image and its own
    // serial number, the firmware running.
    void expectUpgraded(SimPtyPeer& peer, const std::string& serial) {
        ASSERT_EQ(peer.stop(), 0) << peer.errorText();
        const std::string report = readText(reportOf(serial));
        const std::vector<std::string> lines = {"mode=firmware\n", "serial-stored=yes\n", "serial=" + serial + "\n",
                                                "image=equal\n", "loader-starts=1\n"};
        for (const std::string& line : lines) {
            EXPECT_NE(report.find(line), std::string::npos) << serial << ": " << line << report;
        }
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    test_support::Sandbox sandbox_{"remote"};
    const fs::path work_ = sandbox_.root();
    const fs::path image_ = work_ / "QVF-demo.mbl";
};

// With the verify pass (the default) and without it.
class RemoteWholeUpgrade : public RemoteUpgrade, public ::testing::WithParamInterface<bool> {};

TEST_P(RemoteWholeUpgrade, EndsWithTheImageAndTheSerialNumberKept) {
    auto peer = interface("QVF0054321");
    ASSERT_FALSE(peer->path().empty()) << peer->errorText();
    Ser2netServer server({peer->path()});
    ASSERT_TRUE(server.ok()) << server.error();

    std::vector<std::string> args = upgradeArgs(server.url(0));
    if (!GetParam()) args.push_back("--no-verify");
    std::ostringstream out, err;
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    EXPECT_EQ(status, cli::kExitSuccess) << out.str() << err.str() << server.log();
    EXPECT_NE(out.str().find("Serial number QVF0054321 written back"), std::string::npos) << out.str();
    server.stop();
    expectUpgraded(*peer, "QVF0054321");
}

INSTANTIATE_TEST_SUITE_P(Verify, RemoteWholeUpgrade, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Verified" : "NoVerify");
                         });

// The server going away while the image is programmed leaves the interface erased:
// the run says so with the serial number and the command that restores it, and
// ends with a failure status.
TEST_F(RemoteUpgrade, ServerStoppedWhileProgrammingEndsErasedWithTheRestoreCommand) {
    auto peer = interface("QVF0054321");
    ASSERT_FALSE(peer->path().empty()) << peer->errorText();
    Ser2netServer server({peer->path()});
    ASSERT_TRUE(server.ok()) << server.error();

    WatchedOutput watched;
    std::ostream out(&watched);
    std::ostringstream err;
    const std::vector<std::string> args = upgradeArgs(server.url(0));
    auto run = std::async(std::launch::async, [&] { return cli::RunUpgradeCommand(args, out, err, false); });
    // Some bytes programmed, not all.
    const bool programming =
        watched.waitFor(std::regex(R"(programming \([1-9][0-9]*/)"), std::chrono::seconds(120));
    server.stop();
    const int status = run.get();
    ASSERT_TRUE(programming) << watched.text();

    EXPECT_NE(status, cli::kExitSuccess);
    EXPECT_NE(status, cli::kExitPortUnavailable);
    const std::string text = watched.text() + err.str();
    EXPECT_NE(text.find("The interface is erased"), std::string::npos) << text;
    EXPECT_NE(text.find("QVF0054321"), std::string::npos) << text;
    EXPECT_NE(text.find("quillon-upgrade --recovery --serial QVF0054321 --port " + server.url(0)),
              std::string::npos)
        << text;

    ASSERT_EQ(peer->stop(), 0) << peer->errorText();
    const std::string report = readText(reportOf("QVF0054321"));
    // Erased, and nobody restarted it: still in its loader, the number gone.
    EXPECT_NE(report.find("mode=loader\n"), std::string::npos) << report;
    EXPECT_NE(report.find("serial-stored=no\n"), std::string::npos) << report;
}

// Two remote interfaces in one --port list run in parallel, each to its own end.
TEST_F(RemoteUpgrade, AListOfTwoRemoteInterfacesUpgradesBoth) {
    auto first = interface("QVF0054321");
    auto second = interface("QVF0054322");
    ASSERT_FALSE(first->path().empty()) << first->errorText();
    ASSERT_FALSE(second->path().empty()) << second->errorText();
    Ser2netServer server({first->path(), second->path()});
    ASSERT_TRUE(server.ok()) << server.error();

    std::ostringstream out, err;
    const int status = cli::RunUpgradeCommand(upgradeArgs(server.urlList()), out, err, false);
    EXPECT_EQ(status, cli::kExitSuccess) << out.str() << err.str() << server.log();
    EXPECT_NE(out.str().find("2 of 2 interfaces upgraded"), std::string::npos) << out.str();
    server.stop();
    expectUpgraded(*first, "QVF0054321");
    expectUpgraded(*second, "QVF0054322");
}

}  // namespace
