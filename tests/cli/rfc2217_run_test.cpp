// quillon-upgrade on interfaces behind serial servers (rfc2217://HOST:PORT), against
// the fake server of the test support forwarding to simulated interfaces: a whole
// upgrade, two at once, a server that goes away mid-run, one that refuses, a name
// that is no serial server's, and the port map's entry in --list-ports.
#include "cli/exit_status.h"
#include "cli/upgrade_command.h"

#include "platform/comm/rfc2217_device.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/fake_rfc2217_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using cli_test::Result;
using test_support::FakeRfc2217Server;
using test_support::FakeServerScript;

// Runs whole upgrade commands against simulated interfaces reached through fake serial servers on
// the loopback address, then checks exit status, printed text, run log and the simulated device
// itself. A test first calls Serve, which registers a simulation and puts a server in front of it,
// and passes the returned URL to Run as the port. The simulations and servers stay in the fixture
// until TearDown, so a test can still inspect them after the command has ended. Text is matched by
// substring, so surrounding wording may change.
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

class Rfc2217RunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    // The ports are isolated in the constructor, after the sandbox member exists and before SetUp
    // or a test body can run a command or map a port.
    Rfc2217RunTest() { sandbox_.isolatePorts(); }

    void SetUp() override {
        // This setting lives outside the fixture object, so it would carry over into later tests
        // if TearDown did not reset it.
        platform::setRfc2217Timeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(500)});
        fs::create_directories(work_ / "Image" / "Forte");
        cli_test::CopySampleFiles(work_);
        // Kept as blocks as well as written to disk, so that a test can compare the device's
        // memory with what the file was built from.
        image_ = sim::patternImage(0x4000, 1500, 3);
        std::ofstream(work_ / "Image" / "Forte" / "QVF-a.mbl", std::ios::binary) << sim::buildTiTxt(image_);
    }

    void TearDown() override {
        // Servers go before the simulations they forward to; the reverse order would leave a
        // running server whose target name is no longer registered.
        servers_.clear();
        sims_.clear();
        fs::remove_all(work_);
        platform::setRfc2217Timeouts({});
    }

    // A simulated interface behind a fake server; the server's URL.
    std::string Serve(const std::string& name, std::shared_ptr<sim::QuillonSim>& device,
                      FakeServerScript script = {}) {
        // The serial number is left at the configuration's default, which the tests expect to find
        // as QVF0012345 after a run.
        sim::Config config;
        config.recordTranscript = false;
        device = std::make_shared<sim::QuillonSim>(config);
        sims_.push_back(std::make_unique<sim::ScopedSim>(name, device));
        // The script was passed by value, so filling in the target does not alter the caller's
        // copy. The simulation is already registered under this name when the server is created.
        script.target = "sim:" + name;
        servers_.push_back(std::make_unique<FakeRfc2217Server>(script));
        // The newest server is at the back of the list; tests that read its byte count or port
        // number rely on this and must do so before calling Serve again.
        return servers_.back()->url();
    }

    Result Run(std::vector<std::string> args) {
        // Appended to a copy of the arguments, so every run of one test uses the same work folder
        // and names the same log file, the one Log reads.
        args.insert(args.end(), {"--work-dir", work_.string(), "--log", (work_ / "runs.jsonl").string()});
        return cli_test::RunCommand(args);
    }

    std::string Log() {
        std::ifstream in(work_ / "runs.jsonl");
        // The empty braces are the end-of-stream iterator. A log that was never created yields an
        // empty string, so the caller's search fails instead of the read.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    // The order of these members matters: work_ is computed from sandbox_, and useClock_ refers to
    // clock_, so each must be declared after the one it needs.
    test_support::Sandbox sandbox_{"rfc2217"};
    const fs::path work_ = sandbox_.root() / "work";
    std::vector<sim::ImageBlock> image_;
    std::vector<std::unique_ptr<sim::ScopedSim>> sims_;
    std::vector<std::unique_ptr<FakeRfc2217Server>> servers_;
};

TEST_F(Rfc2217RunTest, AWholeUpgradeThroughAServerKeepsTheSerialNumber) {
    std::shared_ptr<sim::QuillonSim> device;
    const std::string url = Serve("r-forte", device);
    // No image is named, so the run has to find the file SetUp put under Image/Forte; verification
    // is left on here, unlike in the other upgrades.
    const Result r = Run({"--port", url});
    ASSERT_EQ(r.status, cli::kExitSuccess) << r.out << r.err;
    EXPECT_EQ(device->storedSerial(), "QVF0012345");
    EXPECT_EQ(device->readMemory(0x4000, image_[0].bytes.size()), image_[0].bytes);
    EXPECT_TRUE(Has(r.out, "Serial number QVF0012345 written back to " + url)) << r.out;
    // The log names the port as given and the address every open used.
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "\"port\":\"" + url + "\"")) << log;
    EXPECT_TRUE(Has(log, "\"device\":\"" + url + "\"")) << log;
    EXPECT_TRUE(Has(log, "\"result\":\"succeeded\"")) << log;
}

TEST_F(Rfc2217RunTest, TwoServersBesideALocalPortRunAtOnce) {
    std::shared_ptr<sim::QuillonSim> a, b, local;
    const std::string first = Serve("r-a", a);
    const std::string second = Serve("r-b", b);
    sim::Config config;
    config.recordTranscript = false;
    local = std::make_shared<sim::QuillonSim>(config);
    sims_.push_back(std::make_unique<sim::ScopedSim>("r-local", local));
    // One comma-separated list mixes both URLs with a simulated port opened directly, so the list
    // must be split without breaking the URLs' own colons and slashes.
    const Result r = Run({"--port", first + ",sim:r-local," + second, "--no-verify"});
    ASSERT_EQ(r.status, cli::kExitSuccess) << r.out << r.err;
    for (const auto& d : {a, b, local}) EXPECT_EQ(d->storedSerial(), "QVF0012345");
    EXPECT_TRUE(Has(r.out, first + ": Serial number QVF0012345 written back")) << r.out;
    EXPECT_TRUE(Has(r.out, second + ": Serial number QVF0012345 written back")) << r.out;
    EXPECT_TRUE(Has(r.out, "3 of 3 interfaces upgraded")) << r.out;
}

TEST_F(Rfc2217RunTest, AServerThatGoesAwayAfterTheEraseEndsWithTheSerialNumberAndTheRestoreCommand) {
    // How many bytes the interface sends in a whole run: the server goes away halfway.
    std::shared_ptr<sim::QuillonSim> probe;
    const std::string probeUrl = Serve("r-probe", probe);
    ASSERT_EQ(Run({"--port", probeUrl, "--no-verify"}).status, cli::kExitSuccess);
    // Taken from a complete run with the same options as the one to be cut short, so that half of
    // it falls inside that run. For example, a count of 3001 would close the connection after 1500
    // bytes.
    const uint64_t whole = servers_.back()->bytesToClient();
    ASSERT_GT(whole, 100u);

    FakeServerScript script;
    script.closeAfterBytesToClient = whole / 2;
    std::shared_ptr<sim::QuillonSim> device;
    const std::string url = Serve("r-closing", device, script);
    const Result r = Run({"--port", url, "--no-verify"});
    EXPECT_NE(r.status, cli::kExitSuccess);
    // Proves that the cut came after the erase; without this the checks on the restore command and
    // the log would not be testing an erased interface.
    ASSERT_GT(device->massEraseCount(), 0u) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "quillon-upgrade --recovery --serial QVF0012345 --port " + url)) << r.err;
    EXPECT_TRUE(Has(Log(), "\"erased\":true")) << Log();
}

TEST_F(Rfc2217RunTest, ARefusedConnectionAndANameThatIsNoServersAreToldBeforeAnythingIsSent) {
    uint16_t port = 0;
    // Listening fills in a port number that the system had free, and closing the listener at once
    // leaves a number on which a connection is refused.
    test_support::stopListening(test_support::listenOnLoopback(port));
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(port);
    const Result r = Run({"--port", refused});
    EXPECT_EQ(r.status, cli::kExitPortUnavailable) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "127.0.0.1 port " + std::to_string(port) + " refused the connection")) << r.err;

    // The .invalid top-level domain is reserved and never resolves, so this does not depend on the
    // network the test runs in.
    const Result unresolved = Run({"--port", "rfc2217://no-such-host.invalid:7417"});
    EXPECT_EQ(unresolved.status, cli::kExitPortUnavailable) << unresolved.out << unresolved.err;
    EXPECT_TRUE(Has(unresolved.err, "the host name no-such-host.invalid does not resolve")) << unresolved.err;

    // In turn: no host, no port, a port above 65535, and port 0. The last one follows a
    // well-formed COM7, showing that one bad entry makes the whole list a usage error.
    for (const char* name : {"rfc2217://", "rfc2217://bench-3", "rfc2217://bench-3:70000", "COM7,rfc2217://a:0"}) {
        const Result bad = Run({"--port", name});
        EXPECT_EQ(bad.status, cli::kExitUsage) << name << bad.err;
        EXPECT_TRUE(Has(bad.err, "rfc2217://HOST:PORT")) << name << bad.err;
    }
}

TEST_F(Rfc2217RunTest, APortMapEntryToAServerIsListedWithItsAddressAndOpens) {
    std::shared_ptr<sim::QuillonSim> device;
    const std::string url = Serve("r-mapped", device);
    sandbox_.mapPort("COM20 = " + url);
    // Called directly rather than through Run, so listing gets neither a work folder nor a log
    // option.
    const Result listed = cli_test::RunCommand({"--list-ports"});
    EXPECT_EQ(listed.status, cli::kExitSuccess);
    EXPECT_TRUE(Has(listed.out, "COM20\t" + url + "\tserial server 127.0.0.1 port " +
                                    std::to_string(servers_.back()->port())))
        << listed.out;
    const Result r = Run({"--port", "COM20", "--no-verify"});
    ASSERT_EQ(r.status, cli::kExitSuccess) << r.out << r.err;
    EXPECT_EQ(device->storedSerial(), "QVF0012345");
}

}  // namespace
