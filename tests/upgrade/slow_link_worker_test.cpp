// A whole upgrade run through a slow link: every byte the simulated interface sends
// reaches the program half a second late, as over a USB hub, a loaded host or a
// network link.  The run succeeds, programs the image and keeps the serial number.
#include "upgrade/upgrade_worker.h"

#include "platform/system/clock.h"
#include "recording_view.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/slow_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using testing_support::RecordingView;
using upgrade::RunOutcome;

namespace {

const std::string kSerial = "QVF0012345";

TEST(SlowLinkWorker, AWholeRunSucceedsWithEveryAnswerHalfASecondLate) {
    // The fixed pauses shortened twenty-fold (none under 2 ms); the link keeps real time.
    platform::ScaledClock clock{0.05, 2000};
    platform::ScopedClock useClock{clock};
    sim::ScopedSim sim("slowworker", std::make_shared<sim::QuillonSim>(sim::Config{}));
    const auto link = test_support::SlowLink::attach("slowworker", sim.portName(), std::chrono::milliseconds(500));

    // Two blocks: the run's round trips are mostly those of the twenty mass erases.
    test_support::TempDir workDir{"slowworker"};
    const fs::path work = workDir.path();
    const auto image = sim::patternImage(0x4000, 400, 11);
    std::ofstream(work / "QVF-image.mbl", std::ios::binary) << sim::buildTiTxt(image);
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work / "PATCH.TXT");

    RecordingView view;
    upgrade::WizardSession session(view, [](int, int, const char* key) { return std::string(key); });
    session.m_strWorkDir = work.string() + "/";
    session.m_strPatchPath = (work / "PATCH.TXT").string();
    session.m_strImagePath = (work / "QVF-image.mbl").string();
    session.m_nImageLength = static_cast<int>(fs::file_size(session.m_strImagePath));
    session.m_nProgressSteps = session.m_nImageLength / 2000;
    session.m_bWin9x = flavour::kAnsiBuild ? 1 : 0;
    (flavour::kAnsiBuild ? view.comboPort : view.editPort) = link->portName();
    view.kind = sim::Config{}.model;

    upgrade::OnUpgrade(session);
    session.JoinWorker();
    EXPECT_EQ(session.m_lastOutcome, RunOutcome::Succeeded);
    for (const auto& block : image) {
        EXPECT_EQ(sim->readMemory(block.address, block.bytes.size()), block.bytes);
    }
    EXPECT_EQ(view.serial, kSerial);
    EXPECT_EQ(sim->storedSerial(), kSerial);
    EXPECT_EQ(sim->massEraseCount(), 20u);
    // The loader was never out of step: no frame it refused.
    EXPECT_EQ(sim->stats().framesRejected, 0u);
    if (session.m_serial.portHandle) session.m_serial.ClosePort();
}

}  // namespace
