// quillon-sim-pty: the bridge that plays the modem lines and the line format for a
// host on a pseudo-terminal, the pump, the echo, and whole upgrades by
// quillon-upgrade across a pseudo-terminal to the program.
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"
#include "tools/sim-pty/device_bridge.h"
#include "tools/sim-pty/end_report.h"
#include "tools/sim-pty/pty_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using simtest::Bytes;

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads from `fd` until `count` bytes came or nothing came for 5 s.
Bytes readBytes(int fd, std::size_t count) {
    Bytes got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

std::string readLine(int fd) {
    std::string got;
    while (got.empty() || got.back() != '\n') {
        const Bytes b = readBytes(fd, 1);
        if (b.empty()) break;
        got.append(b.begin(), b.end());
    }
    return got;
}

// ---- the bridge -------------------------------------------------------------------

class Bridge : public ::testing::Test {
protected:
    void start(bool followLoader) {
        bridge_.emplace(p_.device(), *p_.dev, followLoader);
        ASSERT_TRUE(bridge_->start());
    }
    Bytes pass(const Bytes& bytes) {
        Bytes answer;
        EXPECT_TRUE(bridge_->pass(bytes.data(), bytes.size(), answer));
        return answer;
    }
    // Synchronisation and frame; the loader's answer.
    Bytes frame(uint8_t cmd, uint16_t address, uint16_t length, const Bytes& data = {}) {
        const Bytes sync = pass({0x80});
        if (sync != Bytes{0x90}) return sync;
        return pass(simtest::frame(cmd, address, length, data));
    }

    simtest::SimPort p_;
    std::optional<simpty::DeviceBridge> bridge_;
};

TEST_F(Bridge, SyncEntersTheLoaderAndAFirmwareCommandBetweenFramesLeavesIt) {
    start(true);
    EXPECT_EQ(pass(toBytes("S{10,3}")), toBytes("<Quillon Forte>\r\n"));
    EXPECT_EQ(pass({0x80}), Bytes{0x90});
    EXPECT_EQ(p_.device().mode(), sim::Mode::Loader);
    EXPECT_EQ(p_.device().stats().loaderStarts, 1u);
    // The frame's first byte after a synchronisation is its header, not a new entry.
    EXPECT_EQ(pass(simtest::frame(0x18, 0xFF00, 0xA504)), Bytes{0x90});
    EXPECT_EQ(p_.device().massEraseCount(), 1u);

    // Main flash erased, no firmware: the restart halts; information flash kept.
    EXPECT_EQ(pass(toBytes("S{10,r}")), Bytes{});
    EXPECT_EQ(p_.device().mode(), sim::Mode::Halted);
    // A halted chip is reached through the loader as well.
    EXPECT_EQ(pass({0x80}), Bytes{0x90});
    EXPECT_EQ(p_.device().mode(), sim::Mode::Loader);
    EXPECT_EQ(p_.device().stats().loaderStarts, 2u);
}

// Frames carry any byte: an 'S' or 0x80 inside one is data, never a line sequence.
TEST_F(Bridge, BytesInsideAFrameStayInTheLoader) {
    start(true);
    ASSERT_EQ(frame(0x18, 0xFF00, 0xA506), Bytes{0x90});
    ASSERT_EQ(frame(0x10, 0xFFE0, 32, Bytes(32, 0xFF)), Bytes{0x90});
    const Bytes data = toBytes("S{10,3}S\x80S");  // an even count, as frames carry
    EXPECT_EQ(frame(0x12, 0x0200, static_cast<uint16_t>(data.size()), data), Bytes{0x90});
    EXPECT_EQ(p_.device().readMemory(0x0200, data.size()), data);
    EXPECT_EQ(p_.device().mode(), sim::Mode::Loader);
    EXPECT_EQ(p_.device().stats().loaderStarts, 1u);
}

// The loader starting the firmware itself (load PC) is followed into its format:
// the next command is understood.
TEST_F(Bridge, FollowsTheLoaderIntoTheFirmwareItStarts) {
    start(true);
    const Bytes vectors = p_.device().readMemory(0xFFE0, 32);
    ASSERT_EQ(frame(0x10, 0xFFE0, 32, vectors), Bytes{0x90});
    const uint16_t entry = static_cast<uint16_t>(vectors[30] | vectors[31] << 8);
    ASSERT_EQ(frame(0x1A, entry, 0), Bytes{0x90});
    EXPECT_EQ(p_.device().mode(), sim::Mode::Firmware);
    EXPECT_EQ(pass(toBytes("S{10,3}")), toBytes("<Quillon Forte>\r\n"));
}

TEST_F(Bridge, WithoutTheLoaderFollowedOnlyTheFirmwareAnswers) {
    start(false);
    EXPECT_EQ(pass({0x80}), Bytes{});
    EXPECT_EQ(p_.device().mode(), sim::Mode::Firmware);
    EXPECT_EQ(pass(toBytes("S{10,3}")), toBytes("<Quillon Forte>\r\n"));
}

// Paced, the bytes of a frame are still on the wire when the next ones arrive: an 'S'
// or 0x80 inside a frame stays data all the same, and the answers come later,
// through the forwarder.
TEST(PacedBridge, BytesInsideAFrameStayInTheLoaderAndAnswersComeThroughTheForwarder) {
    sim::Config config;
    config.paced = true;
    simtest::SimPort p(config, "paced");
    simpty::DeviceBridge bridge(p.device(), *p.dev, true, true);
    ASSERT_TRUE(bridge.start());
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const simpty::UniqueFd answers(fds[0]), host(fds[1]);
    std::atomic<bool> stop{false};
    std::thread forwarder([&] { simpty::forwardAnswers(*p.dev, host.get(), stop); });
    const auto exchange = [&](const Bytes& bytes, std::size_t answerBytes) {
        Bytes none;
        EXPECT_TRUE(bridge.pass(bytes.data(), bytes.size(), none));
        EXPECT_TRUE(none.empty());
        return readBytes(answers.get(), answerBytes);
    };
    const auto frame = [&](uint8_t cmd, uint16_t address, uint16_t length, const Bytes& data = {}) {
        const Bytes sync = exchange({0x80}, 1);
        return sync == Bytes{0x90} ? exchange(simtest::frame(cmd, address, length, data), 1) : sync;
    };
    EXPECT_EQ(exchange(toBytes("S{10,3}"), 17), toBytes("<Quillon Forte>\r\n"));
    EXPECT_EQ(frame(0x18, 0xFF00, 0xA506), Bytes{0x90});
    EXPECT_EQ(frame(0x10, 0xFFE0, 32, Bytes(32, 0xFF)), Bytes{0x90});
    const Bytes data = toBytes("S{10,3}S\x80S");
    EXPECT_EQ(frame(0x12, 0x0200, static_cast<uint16_t>(data.size()), data), Bytes{0x90});
    EXPECT_EQ(p.device().readMemory(0x0200, data.size()), data);
    EXPECT_EQ(p.device().mode(), sim::Mode::Loader);
    EXPECT_EQ(p.device().stats().loaderStarts, 1u);
    stop = true;
    forwarder.join();
}

// ---- the report ------------------------------------------------------------------

TEST(EndReport, ImageEqualOnlyWhenMainFlashHoldsExactlyTheImage) {
    const std::vector<sim::ImageBlock> image = sim::patternImage(0x8000, 300, 5);
    sim::QuillonSim device;
    // The resident firmware is still there.
    EXPECT_NE(simpty::compareWithImage(device, image).find("differs at 0x"), std::string::npos);

    device.writeMemory(0x1100, Bytes(0x10000 - 0x1100, 0xFF));
    for (const auto& b : image) device.writeMemory(b.address, b.bytes);
    EXPECT_EQ(simpty::compareWithImage(device, image), "equal");

    device.writeMemory(0x9000, {0x00});  // a stray byte outside the image
    EXPECT_EQ(simpty::compareWithImage(device, image), "differs at 0x9000 (device 0x00, image 0xFF)");
    device.writeMemory(0x9000, {0xFF});
    device.writeMemory(0x8005, {static_cast<uint8_t>(~image[0].bytes[5])});
    EXPECT_NE(simpty::compareWithImage(device, image).find("differs at 0x8005"), std::string::npos);

    const std::string report = simpty::endReport(device, std::nullopt);
    EXPECT_NE(report.find("mode=firmware\nserial-stored=yes\nserial=QVF0012345\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("image="), std::string::npos) << report;
}

// ---- the pump --------------------------------------------------------------------

// A pump on its own thread, stopped (and waited for) however the test ends.
class Pump {
public:
    explicit Pump(simpty::Handler handler) {
        std::string error;
        pty_ = simpty::PtySession::open(error);
        EXPECT_TRUE(pty_) << error;
        int stop[2];
        EXPECT_EQ(::pipe2(stop, O_CLOEXEC), 0);
        stopRead_ = simpty::UniqueFd(stop[0]);
        stopWrite_ = simpty::UniqueFd(stop[1]);
        if (pty_) {
            done_ = std::async(std::launch::async,
                               [this, handler] { return pty_->serve(handler, stopRead_.get()); });
        }
    }
    ~Pump() {
        if (done_.valid()) stop();
    }
    const std::string& path() const { return pty_->slavePath(); }
    int stop() {
        (void)!::write(stopWrite_.get(), "x", 1);
        return done_.get();
    }

private:
    std::optional<simpty::PtySession> pty_;
    simpty::UniqueFd stopRead_, stopWrite_;
    std::future<int> done_;
};

TEST(SimPty, SlaveSideTalksToTheFirmwareUntilStopped) {
    simtest::SimPort p;
    simpty::DeviceBridge bridge(p.device(), *p.dev, false);
    ASSERT_TRUE(bridge.start());
    Pump pump([&](const uint8_t* d, std::size_t n, Bytes& a) { return bridge.pass(d, n, a); });

    simpty::UniqueFd client(::open(pump.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(client);
    for (const auto& [cmd, answer] : {std::pair<std::string, std::string>{"S{10,3}", "<Quillon Forte>\r\n"},
                                      {"S{10,w,QVF0000007}", "<OK>\r\n"},
                                      {"S{10,r}", "<QVF0000007>\r\n"}}) {
        ASSERT_EQ(::write(client.get(), cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
        EXPECT_EQ(readLine(client.get()), answer);
    }
    EXPECT_EQ(pump.stop(), 0);
    EXPECT_EQ(p.device().storedSerial(), "QVF0000007");
}

// ---- the program -----------------------------------------------------------------

// quillon-sim-pty as a child: the slave's path is its first line of output.
class SimPtyProgram {
public:
    explicit SimPtyProgram(std::vector<std::string> args) {
        args.insert(args.begin(), QUILLON_SIM_PTY_BIN);
        const bool started = child_.start([args] {
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            return 127;
        });
        EXPECT_TRUE(started);
        if (started && child_.waitForOutput("\n", std::chrono::seconds(20))) {
            path_ = child_.output().substr(0, child_.output().find('\n'));
        }
    }
    const std::string& path() const { return path_; }
    // Terminates the program as the harness does: its exit status (-1 for none).
    int stop() {
        child_.signal(SIGTERM);
        child_.readErrorToEnd();
        const std::optional<int> status = child_.wait();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    const std::string& errorText() const { return child_.errorText(); }

private:
    test_support::ChildProcess child_{test_support::ChildProcess::Stream::Piped,
                                      test_support::ChildProcess::Stream::Piped};
    std::string path_;
};

TEST(SimPtyProgram, LoopbackEchoesEveryByteValue) {
    SimPtyProgram peer({"--loopback"});
    ASSERT_FALSE(peer.path().empty());
    simpty::UniqueFd client(::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(client);
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(::write(client.get(), all.data(), all.size()), 256);
        EXPECT_EQ(readBytes(client.get(), all.size()), all);
    }
    client = simpty::UniqueFd();
    EXPECT_EQ(peer.stop(), 0) << peer.errorText();
}

// A whole upgrade by quillon-upgrade on the slave's path, with the pauses shortened:
// the flash holds the image and nothing else, and the serial number is back.
struct UpgradeCase {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> upgradeArgs;
};

class WholeUpgrade : public ::testing::TestWithParam<UpgradeCase> {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT");
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Upgrade.reg", work_ / "Upgrade.reg");
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "Demo/QVF-demo.mbl", image_);
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    test_support::Sandbox sandbox_{"simpty"};
    const fs::path work_ = sandbox_.root();
    const fs::path image_ = work_ / "QVF-demo.mbl";
    const fs::path report_ = work_ / "report.txt";
};

TEST_P(WholeUpgrade, AcrossThePseudoTerminal) {
    std::vector<std::string> simArgs = {"--pty-loader", "--report-file", report_.string(),
                                        "--expect-image", image_.string()};
    simArgs.insert(simArgs.end(), GetParam().simArgs.begin(), GetParam().simArgs.end());
    SimPtyProgram peer(simArgs);
    ASSERT_FALSE(peer.path().empty()) << peer.errorText();

    std::vector<std::string> args = {"--port", peer.path(), "--image", image_.string(),
                                     "--work-dir", work_.string()};
    args.insert(args.end(), GetParam().upgradeArgs.begin(), GetParam().upgradeArgs.end());
    std::ostringstream out, err;
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    EXPECT_EQ(status, cli::kExitSuccess) << out.str() << err.str();
    EXPECT_NE(out.str().find("Serial number QVF0054321 written back"), std::string::npos) << out.str();

    ASSERT_EQ(peer.stop(), 0) << peer.errorText();
    std::ifstream in(report_);
    std::stringstream report;
    report << in.rdbuf();
    for (const char* line : {"mode=firmware\n", "serial-stored=yes\n", "serial=QVF0054321\n",
                             "image=equal\n", "loader-starts=1\n"}) {
        EXPECT_NE(report.str().find(line), std::string::npos) << line << report.str();
    }
}

// 0x0150 needs no patch; 0x0110 has the patch loaded into RAM and started first; a
// blank interface (halted, nothing in information flash) is reached only through
// its loader and given its number by --recovery.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, WholeUpgrade,
    ::testing::Values(
        UpgradeCase{"Loader0150", {"--serial", "QVF0054321", "--version", "0x0150"}, {}},
        UpgradeCase{"OldLoader0110", {"--serial", "QVF0054321", "--version", "0x0110"}, {}},
        UpgradeCase{"BlankRecovered", {"--no-firmware", "--serial", ""},
                    {"--recovery", "--serial", "QVF0054321"}}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.name); });

}  // namespace
