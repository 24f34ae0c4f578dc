// quillon-upgrade through its entry point against the simulator: the successful
// run, each failure ending with its exit status and output, the checks made before
// anything is sent, and the argument errors.
#include "cli/exit_status.h"
#include "cli/file_names.h"
#include "cli/sha256.h"
#include "cli/upgrade_command.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// How an erased interface is given its serial number back.
const char* const kRestore =
    "The interface is erased and does not start until it is programmed again. Its serial number "
    "is QVF0012345; restore it with:\n  quillon-upgrade --recovery --serial QVF0012345 --port sim:cli --image ";

using cli_test::Result;

class UpgradeCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        cli_test::CopySampleFiles(work_);
        WriteImage("QVF-test.mbl");
        WriteImage("QVT-test.mbl");
    }

    void WriteImage(const std::string& name) {
        image_ = sim::patternImage(0x4000, 1500, 3);
        std::ofstream(work_ / name, std::ios::binary) << sim::buildTiTxt(image_);
    }

    Result Run(std::vector<std::string> args) {
        return cli_test::RunCommand(args);
    }

    std::vector<std::string> Upgrade(const std::string& image, bool recovery = false) {
        std::vector<std::string> a = {"--port", sim_.portName(), "--image", (work_ / image).string(),
                                      "--work-dir", work_.string()};
        if (recovery) a.push_back("--recovery");
        return a;
    }

    // Long pauses shortened twenty-fold; none under 2 ms, so that the answer polls
    // (50 of them) leave the reader thread 100 ms to deliver even on a busy machine.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    sim::ScopedSim sim_{"cli", std::make_shared<sim::QuillonSim>()};
    test_support::Sandbox sandbox_{"cli"};
    const fs::path work_ = sandbox_.root();
    std::vector<sim::ImageBlock> image_;
};

TEST_F(UpgradeCommandTest, SuccessfulRunPrintsTheStatusLinesAndWritesTheSerialBack) {
    const Result r = Run(Upgrade("QVF-test.mbl"));
    EXPECT_EQ(r.status, cli::kExitSuccess) << r.err;
    // The texts of the sample work folder, one status line per line, in order.
    const std::string expected[] = {"Interface: Quillon Forte", "sim:cli", "QVF0012345",
                                    "progress 90%", "Serial number QVF0012345 written back"};
    std::size_t at = 0;
    for (const auto& piece : expected) {
        const auto found = r.out.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << r.out;
        at = found;
    }
    EXPECT_EQ(sim_->storedSerial(), "QVF0012345");
    EXPECT_EQ(sim_->readMemory(0x4000, image_[0].bytes.size()), image_[0].bytes);
}

// The progress starts over for the verify pass; the line before it says why, and
// only when there is a verify pass.
TEST_F(UpgradeCommandTest, TheVerifyPassIsAnnouncedBeforeItsProgress) {
    const Result verified = Run(Upgrade("QVF-test.mbl"));
    ASSERT_EQ(verified.status, cli::kExitSuccess) << verified.err;
    const auto line = verified.out.find("Verifying the flash against the image...\n");
    ASSERT_NE(line, std::string::npos) << verified.out;
    EXPECT_LT(verified.out.find("progress 90%"), line) << verified.out;
    EXPECT_NE(verified.out.find("progress 0%", line), std::string::npos) << verified.out;

    auto args = Upgrade("QVF-test.mbl");
    args.push_back("--no-verify");
    const Result unverified = Run(args);
    ASSERT_EQ(unverified.status, cli::kExitSuccess) << unverified.err;
    EXPECT_EQ(unverified.out.find("Verifying"), std::string::npos) << unverified.out;
}

// Before anything is erased the run names the image it writes and the SHA-256 of its
// bytes, on standard output and in the log; then each pass is measured in bytes of
// the image and reaches 100 %.
TEST_F(UpgradeCommandTest, TheRunNamesItsImageAndDigestBeforeTheEraseAndEachPassReaches100InBytes) {
    const std::string image = (work_ / "QVF-test.mbl").string();
    std::ifstream in(image, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string digest = cli::Sha256Hex(bytes);
    auto args = Upgrade("QVF-test.mbl");
    args.insert(args.end(), {"--log", (work_ / "runs.jsonl").string()});
    const Result r = Run(args);
    ASSERT_EQ(r.status, cli::kExitSuccess) << r.err;

    const auto named = r.out.find("Image: " + image + "\nImage SHA-256: " + digest + "\n");
    ASSERT_NE(named, std::string::npos) << r.out;
    const auto erasing = r.out.find("progress 0% erasing\n");
    ASSERT_NE(erasing, std::string::npos) << r.out;
    EXPECT_LT(named, erasing);
    EXPECT_EQ(r.out.find("progress", 0), erasing) << "no progress before the image is named";
    // The passes in order, each up to all of its bytes.
    const std::regex passes("progress 100% erasing\n(.*\n)*progress 100% programming \\((\\d+)/\\2 bytes\\)\n"
                            "(.*\n)*Verifying the flash against the image...\n(.*\n)*"
                            "progress 100% verifying \\((\\d+)/\\5 bytes\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, passes)) << r.out;
    EXPECT_EQ(m[2], m[5]);
    EXPECT_EQ(r.out.find("characters"), std::string::npos) << r.out;

    std::ifstream log(work_ / "runs.jsonl");
    const std::string line{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(line.find("\"image_sha256\":\"" + digest + "\""), std::string::npos) << line;
}

TEST_F(UpgradeCommandTest, EachFailureEndsWithItsOwnStatus) {
    struct Case {
        const char* name;
        std::function<void(sim::QuillonSim&)> arrange;
        int status;
        const char* errText;
    };
    const Case cases[] = {
        {"silent", [](sim::QuillonSim& d) { sim::Faults f; f.firmwareSilent = true; d.setFaults(f); },
         cli::kExitNoModelAnswer, "--recovery"},
        {"no serial", [](sim::QuillonSim& d) { sim::Faults f; f.noSerialAnswer = true; d.setFaults(f); },
         cli::kExitNoSerialAnswer, "stopped answering"},
        // Nothing erased: no advice that would overwrite the serial number.
        {"loader silent", [](sim::QuillonSim& d) { sim::Faults f; f.syncLostAfter = 0u; d.setFaults(f); },
         cli::kExitLoaderPort, "Nothing was erased: the interface keeps its firmware and its serial number QVF0012345"},
        {"mass erase", [](sim::QuillonSim& d) { sim::Faults f; f.failMassErase = 3; d.setFaults(f); },
         cli::kExitMassErase, kRestore},
        {"password", [](sim::QuillonSim& d) { sim::Faults f; f.refusePassword = true; d.setFaults(f); },
         cli::kExitPassword, kRestore},
        {"program", [](sim::QuillonSim& d) {
             sim::Faults f; f.nakCommand = sim::CommandTrigger{0x12, 0}; d.setFaults(f); },
         cli::kExitProgram, kRestore},
        {"verify", [](sim::QuillonSim& d) { sim::Faults f; f.stuckFlashAddress = 0x4010; d.setFaults(f); },
         cli::kExitVerify, "verification failed: the flash differs from the image at 0x4010"},
        {"serial not stored", [](sim::QuillonSim& d) {
             sim::Faults f; f.ignoreSerialWrites = UINT32_MAX; d.setFaults(f); },
         cli::kExitSerialNotStored, "did not read back"},
    };
    for (const Case& c : cases) {
        sim::ScopedSim device("cli", std::make_shared<sim::QuillonSim>());
        c.arrange(device.device());
        const Result r = Run(Upgrade("QVF-test.mbl"));
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.errText), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out.find("written back"), std::string::npos) << c.name;
        // The window's texts are not the terminal's.
        EXPECT_EQ(r.err.find("window menu"), std::string::npos) << c.name << "\n" << r.err;
        if (c.status == cli::kExitSerialNotStored) {
            EXPECT_NE(r.err.find("--recovery --serial QVF0012345 --port sim:cli"), std::string::npos) << r.err;
        }
    }
}

TEST_F(UpgradeCommandTest, ImageForAnotherModelIsRefusedBeforeAnythingIsErased) {
    const Result r = Run(Upgrade("QVT-test.mbl"));
    EXPECT_EQ(r.status, cli::kExitWrongModel);
    EXPECT_NE(r.err.find("QVF*.mbl"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was erased"), std::string::npos) << r.err;
    EXPECT_EQ(sim_->massEraseCount(), 0u);
    // Recovery programs any image.
    std::vector<std::string> recovery = Upgrade("QVT-test.mbl", true);
    recovery.push_back("--placeholder-serial");
    const Result again = Run(recovery);
    EXPECT_EQ(again.status, cli::kExitSuccess) << again.err;
    EXPECT_EQ(sim_->storedSerial(), "QVX0000000");
}

TEST_F(UpgradeCommandTest, BadImageAndBadPortAreNamedBeforeAnythingIsSent) {
    std::ofstream(work_ / "QVF-bad.mbl") << "@4000\nZZ 01\nq\n";
    Result r = Run(Upgrade("QVF-bad.mbl"));
    EXPECT_EQ(r.status, cli::kExitImageRefused);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;

    r = Run(Upgrade("QVF-missing.mbl"));
    EXPECT_EQ(r.status, cli::kExitImageRefused);
    EXPECT_NE(r.err.find("it cannot be opened (it does not exist)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line 0"), std::string::npos) << r.err;

    std::ofstream(work_ / "QVF-novector.mbl") << "@4000\n01 02\nq\n";
    r = Run(Upgrade("QVF-novector.mbl"));
    EXPECT_EQ(r.status, cli::kExitImageRefused);
    EXPECT_NE(r.err.find("reset vector"), std::string::npos) << r.err;

    fs::remove(work_ / "PATCH.TXT");
    r = Run(Upgrade("QVF-test.mbl"));
    EXPECT_EQ(r.status, cli::kExitImageRefused);
    EXPECT_NE(r.err.find("PATCH.TXT is refused: it cannot be opened (it does not exist)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(sim_->hostBytes().empty());
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work_ / "PATCH.TXT");

    r = Run({"--port", "sim:nowhere", "--image", (work_ / "QVF-test.mbl").string(), "--work-dir",
             work_.string()});
    EXPECT_EQ(r.status, cli::kExitPortUnavailable);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

    // A port another program holds.
    platform::CommFailure failure;
    auto holder = platform::openCommDevice(sim_.portName(), &failure);
    ASSERT_TRUE(holder);
    r = Run(Upgrade("QVF-test.mbl"));
    EXPECT_EQ(r.status, cli::kExitPortUnavailable);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
}

TEST_F(UpgradeCommandTest, RecoveryWritesTheSerialNumberTheTechnicianGives) {
    // Neither a number nor consent to the placeholder: nothing is sent.
    Result r = Run(Upgrade("QVT-test.mbl", true));
    EXPECT_EQ(r.status, cli::kExitNoSerialAnswer) << r.err;
    EXPECT_NE(r.err.find("--placeholder-serial"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was erased"), std::string::npos) << r.err;
    EXPECT_EQ(sim_->massEraseCount(), 0u);
    EXPECT_EQ(sim_->storedSerial(), "QVF0012345");

    std::vector<std::string> placeholder = Upgrade("QVT-test.mbl", true);
    placeholder.push_back("--placeholder-serial");
    r = Run(placeholder);
    EXPECT_EQ(r.status, cli::kExitSuccess) << r.err;
    EXPECT_NE(r.out.find("No --serial given: the placeholder QVX0000000 will be written, as agreed"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The serial number written is the placeholder, as the technician agreed."),
              std::string::npos) << r.out;
    EXPECT_EQ(sim_->storedSerial(), "QVX0000000");

    std::vector<std::string> args = Upgrade("QVF-test.mbl", true);
    args.insert(args.end(), {"--serial", "QVF0012345"});
    r = Run(args);
    EXPECT_EQ(r.status, cli::kExitSuccess) << r.err;
    EXPECT_EQ(sim_->storedSerial(), "QVF0012345");

    // The serial rule applies to what the technician types, before anything is sent.
    sim_->clearTranscript();
    const auto sent = sim_->hostBytes().size();
    for (const char* bad : {"QVF0012345}S{10,w,QVX9999999", "QVF001234", "qvf0012345"}) {
        args = Upgrade("QVF-test.mbl", true);
        args.insert(args.end(), {"--serial", bad});
        r = Run(args);
        EXPECT_EQ(r.status, cli::kExitUsage) << bad;
        EXPECT_NE(r.err.find("is not a serial number"), std::string::npos) << r.err;
    }
    EXPECT_EQ(sim_->hostBytes().size(), sent);
    EXPECT_EQ(sim_->storedSerial(), "QVF0012345");
}

TEST_F(UpgradeCommandTest, VerifiesByDefaultAndNoVerifySkipsIt) {
    sim::Faults f;
    f.stuckFlashAddress = 0x4010;
    sim_->setFaults(f);
    std::vector<std::string> args = Upgrade("QVF-test.mbl");
    args.push_back("--no-verify");
    const Result r = Run(args);
    EXPECT_EQ(r.status, cli::kExitSuccess) << r.err;
    sim_->setFaults(f);
    EXPECT_EQ(Run(Upgrade("QVF-test.mbl")).status, cli::kExitVerify);
}

TEST_F(UpgradeCommandTest, PortNameWithTheDevicePrefixIsResolvedOnce) {
    std::vector<std::string> args = Upgrade("QVF-test.mbl");
    args[1] = "\\\\.\\" + sim_.portName();
    const Result r = Run(args);
    EXPECT_EQ(r.status, cli::kExitSuccess) << r.err;
    EXPECT_EQ(sim_->storedSerial(), "QVF0012345");
}

TEST_F(UpgradeCommandTest, PortTakenAfterIdentificationIsSaidToBeInUse) {
    // Another program opens the port as the loader is about to be started.
    std::unique_ptr<platform::CommDevice> holder;
    const Result r = cli_test::RunHooked(Upgrade("QVF-test.mbl"), [&](const std::string& line) {
        if (line == "Starting the bootstrap loader...") holder = platform::openCommDevice(sim_.portName());
    });
    ASSERT_TRUE(holder);
    EXPECT_EQ(r.status, cli::kExitLoaderPort) << r.err;
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was erased"), std::string::npos) << r.err;
    EXPECT_EQ(sim_->massEraseCount(), 0u);
    EXPECT_EQ(sim_->storedSerial(), "QVF0012345");
}

TEST_F(UpgradeCommandTest, ArgumentErrorsPrintTheUsage) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--port", "sim:cli", "--recovery"},  // recovery writes the image named
        {"--image", "x.mbl"},
        {"--port"},
        {"--port", "sim:cli", "--image", "x.mbl", "--colour"},
        {"--list-ports", "--recovery"},
        {"--port", "sim:cli,sim:other", "--image", "x.mbl", "--serial", "QVF0012345"},  // one interface's number
        {"--port", "sim:cli", "--image", "x.mbl", "--serial", "QVF0012345", "--placeholder-serial"},
        {"--list-ports", "--placeholder-serial"},
        {"--list-ports", "--no-verify"},
        {"--port", "sim:cli", "--image", "x.mbl", "--work-dir", "/nonexistent/folder"},
    };
    for (const auto& args : bad) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, cli::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_NE(r.err.find("quillon-upgrade: "), std::string::npos);
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, cli::kExitSuccess);
    EXPECT_NE(help.out.find("usage: quillon-upgrade"), std::string::npos);
}

TEST(QuillonUpgradeProgram, ListsPortsAndRefusesARecoveryWithoutAnImage) {
    test_support::Sandbox sandbox("cli-prog");
    const fs::path work = sandbox.root();
    sandbox.env().set("QUILLON_PORT_MAP", (work / "ports").string());
    std::ofstream(work / "ports") << "COM7 = sim:forte\n";

    test_support::ChildProcess list(test_support::ChildProcess::Stream::Piped);
    ASSERT_TRUE(list.startProgram(QUILLON_UPGRADE_BIN, {"--list-ports"}));
    list.readOutputToEnd();
    EXPECT_EQ(list.waitExitStatus(), cli::kExitSuccess);
    EXPECT_NE(list.output().find("COM7\tsim:forte"), std::string::npos) << list.output();

    test_support::ChildProcess bad(test_support::ChildProcess::Stream::Piped,
                                   test_support::ChildProcess::Stream::Piped);
    ASSERT_TRUE(bad.startProgram(QUILLON_UPGRADE_BIN, {"--port", "COM7", "--recovery"}));
    bad.readErrorToEnd();
    EXPECT_EQ(bad.waitExitStatus(), cli::kExitUsage);
    EXPECT_NE(bad.errorText().find("see quillon-upgrade --help"), std::string::npos) << bad.errorText();
}

// The program itself, as a technician starts it, its image and work folder named on
// the command line: a whole upgrade of the demo Forte, and endings told apart by their
// status and words alone.
TEST(QuillonUpgradeProgram, EndsEachRunWithItsStatusAndWords) {
    test_support::Sandbox sandbox("cli-prog-run");
    const fs::path work = sandbox.root();
    cli_test::CopySampleFiles(work);
    const std::string image = sim::buildTiTxt(sim::patternImage(0x4000, 600, 7));
    std::ofstream(work / "QVF-demo.mbl", std::ios::binary) << image;
    std::ofstream(work / "QVT-demo.mbl", std::ios::binary) << image;
    std::ofstream(work / "qvf-lower.MBL", std::ios::binary) << image;
    struct Case {
        const char* port;
        const char* image;
        int status;
        const char* text;  // in the output, or else in the error stream
    };
    const Case cases[] = {
        {"sim:forte", "QVF-demo.mbl", cli::kExitSuccess, "Serial number QVF0012345 written back"},
        {"sim:forte", "qvf-lower.MBL", cli::kExitSuccess, "Serial number QVF0012345 written back"},
        {"sim:forte", "QVT-demo.mbl", cli::kExitWrongModel, "is not for the Quillon Forte"},
        {"sim:nowhere", "QVF-demo.mbl", cli::kExitPortUnavailable, "sim:nowhere"},
        {"sim:forte", "missing.mbl", cli::kExitImageRefused, "missing.mbl is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.image);
        test_support::ChildProcess child(test_support::ChildProcess::Stream::Piped,
                                         test_support::ChildProcess::Stream::Piped);
        ASSERT_TRUE(child.startProgram(QUILLON_UPGRADE_BIN, {"--port", c.port, "--image", (work / c.image).string(),
                                                             "--work-dir", work.string(), "--no-verify"}));
        child.readOutputToEnd();
        child.readErrorToEnd();
        EXPECT_EQ(child.waitExitStatus(), c.status) << child.output() << child.errorText();
        const bool said = child.output().find(c.text) != std::string::npos ||
                          child.errorText().find(c.text) != std::string::npos;
        EXPECT_TRUE(said) << c.text << "\n" << child.output() << child.errorText();
    }
}

// A work folder whose name holds letters beyond ASCII and a space reaches the program
// whole (on Windows the arguments are not taken in the ANSI code page), and its name
// comes back unchanged in the program's words.
TEST(QuillonUpgradeProgram, ArgumentsBeyondAsciiReachTheProgramWhole) {
    test_support::Sandbox sandbox("cli-prog-names");
    const std::string folder = "Pr\xC3\xBC" "fstand \xE2\x82\xAC";  // "Prüfstand €"
    const std::string work = cli::Utf8FromPath(sandbox.root() / cli::PathFromUtf8(folder));
    fs::create_directories(cli::PathFromUtf8(work));
    cli_test::CopySampleFiles(cli::PathFromUtf8(work));
    const std::string image = cli::Utf8FromPath(cli::PathFromUtf8(work) / "QVF-\xC3\xA4.mbl");  // "QVF-ä.mbl"

    test_support::ChildProcess child(test_support::ChildProcess::Stream::Piped,
                                     test_support::ChildProcess::Stream::Piped);
    ASSERT_TRUE(child.startProgram(QUILLON_UPGRADE_BIN, {"--port", "sim:forte", "--image", image, "--work-dir", work}));
    child.readOutputToEnd();
    child.readErrorToEnd();
    // Past the work folder's check (a folder it cannot find is a usage error) to the
    // image's, which names the image as given.
    EXPECT_EQ(child.waitExitStatus(), cli::kExitImageRefused) << child.errorText();
    EXPECT_NE(child.errorText().find("image " + image + " is refused"), std::string::npos) << child.errorText();
}

}  // namespace
