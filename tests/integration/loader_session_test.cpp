// A whole loader session of the loader client against the simulated interface:
// mass erase, password, version, the patch for an old loader, program and verify
// passes, sign-off; the simulator's flash then holds exactly the image and the
// interface restarts into it.  Also both image line ends, and the erase check of a
// device that was not erased.
#include "serial/bsl_client.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0;

class LoaderSessionTest : public ::testing::TestWithParam<uint16_t> {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // comInit, the loader started, erased and opened, the version read and the
    // patch loaded when the loader is old: what the worker does before the image.
    void Open(CMySerial1& bsl, sim::ScopedSim& device) {
        ASSERT_EQ(bsl.comInit(device.portName().c_str(), 300, 4), kOk);
        bsl.bslReset(1);
        ASSERT_EQ(device->mode(), sim::Mode::Loader);
        ASSERT_EQ(bsl.bslTxRx(0x18, 0xFF00, 0xA506, nullptr, bsl.replyData), kOk);
        ASSERT_EQ(bsl.txPasswd(nullptr), kOk);
        ASSERT_EQ(bsl.bslTxRx(0x14, 0x0FFA, 2, nullptr, bsl.replyData), kOk);
        bsl.bslVersion = static_cast<uint16_t>(bsl.replyData[0] * 256 + bsl.replyData[1]);
        if (bsl.bslVersion <= 0x0110) {
            ASSERT_EQ(bsl.bslTxRx(0x1A, 0x0C22, 0, nullptr, bsl.replyData), kOk);
            ASSERT_EQ(bsl.txPasswd(nullptr), kOk);
            ASSERT_EQ(bsl.programTIText((fs::path(QUILLON_DATA_DIR) / "PATCH.TXT").string().c_str(), 3), kOk);
            bsl.patchLoaded = 1;
        }
    }

    platform::ScaledClock clock_{0.05, 200};
    platform::ScopedClock useClock_{clock_};
    test_support::TempDir tempDir_{"session"};
    const fs::path dir_ = tempDir_.path();
};

TEST_P(LoaderSessionTest, ProgramsVerifiesAndRestartsIntoTheImage) {
    sim::Config config;
    config.loaderVersion = GetParam();
    sim::ScopedSim device("session", std::make_shared<sim::QuillonSim>(config));
    // Blocks at odd addresses and of odd lengths, and a reset vector.
    std::vector<sim::ImageBlock> image = sim::patternImage(0x2001, 1999, 11);
    image.push_back({0xE001, std::vector<uint8_t>(33, 0x5A)});
    const std::string path = Write("image.txt", sim::buildTiTxt(image));

    CMySerial1 bsl;
    Open(bsl, device);
    EXPECT_EQ(bsl.patchLoaded, GetParam() <= 0x0110 ? 1 : 0);
    EXPECT_EQ(bsl.programTIText(path.c_str(), 4), kOk) << "erase check after the mass erase";
    EXPECT_EQ(bsl.programTIText(path.c_str(), 1), kOk);
    EXPECT_EQ(bsl.programTIText(path.c_str(), 2), kOk) << "verification";
    bsl.doWait = 0;
    EXPECT_EQ(bsl.signOff(0, 0), kOk);

    for (const auto& block : image)
        EXPECT_EQ(device->readMemory(block.address, block.bytes.size()), block.bytes) << block.address;
    // The byte before an odd block was filled with 0xFF, not overwritten.
    EXPECT_EQ(device->readMemory(0x2000, 1)[0], 0xFF);
    EXPECT_EQ(device->mode(), sim::Mode::Firmware);
}

INSTANTIATE_TEST_SUITE_P(LoaderVersions, LoaderSessionTest, ::testing::Values(0x0150, 0x0110),
                         [](const auto& info) { return info.param == 0x0110 ? "old_loader_with_patch" : "current_loader"; });

TEST_F(LoaderSessionTest, LineEndsGiveTheSameFlash) {
    const auto image = sim::patternImage(0x3000, 700, 5);
    for (const char* end : {"\r\n", "\n", "\r"}) {
        sim::ScopedSim device("session", std::make_shared<sim::QuillonSim>());
        sim::TiTxtStyle style;
        style.lineEnd = end;
        const std::string path = Write("image.txt", sim::buildTiTxt(image, style));
        CMySerial1 bsl;
        Open(bsl, device);
        EXPECT_EQ(bsl.programTIText(path.c_str(), 1 | 2), kOk);
        bsl.comDone();
        for (const auto& block : image)
            EXPECT_EQ(device->readMemory(block.address, block.bytes.size()), block.bytes);
    }
}

TEST_F(LoaderSessionTest, StuckFlashByteIsFoundByVerificationAndNotErasedFlashByEraseCheck) {
    sim::ScopedSim device("session", std::make_shared<sim::QuillonSim>());
    sim::Faults faults;
    faults.stuckFlashAddress = 0x3005;
    device->setFaults(faults);
    std::vector<sim::ImageBlock> image = {{0x3000, std::vector<uint8_t>(16, 0x00)}};
    const std::string path = Write("image.txt", sim::buildTiTxt(image));
    CMySerial1 bsl;
    Open(bsl, device);
    EXPECT_EQ(bsl.programTIText(path.c_str(), 1 | 2), 98);
    // Programmed bytes are no longer erased.
    EXPECT_EQ(bsl.programTIText(path.c_str(), 4), 97);
    bsl.comDone();
}

}  // namespace
