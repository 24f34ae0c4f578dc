// Whole runs through the window against the simulated interface, by clicking its
// buttons: File identifies the interface and takes the image, Upgrade programs it,
// the success message is answered and the close timer ends the window with IDOK;
// a failed run leaves the window usable for a retry or for leaving.  The port comes
// from the port map (COM11 = the simulated interface), as it would on a machine.
#include "wizard_test_support.h"

#include "dialog/qt/window_menu.h"
#include "journal/sha256.h"
#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

const std::string kSerial = "QVF0012345";
constexpr uint16_t kImageStart = 0x4000;
// Far longer than a run takes (a few seconds with the short pauses).
constexpr int kRunDeadlineMs = 120000;

class RunTest : public WizardTest {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    void SetUp() override {
        WizardTest::SetUp();
        UseKeyCatalog();
        sim_ = std::make_unique<sim::ScopedSim>("dialog", std::make_shared<sim::QuillonSim>());
        MapPort("COM11 = " + sim_->portName());
        image_ = sim::patternImage(kImageStart, 3000, 7);
        imagePath_ = root() / "Image" / "Forte" / "QVF-test.mbl";
        fs::create_directories(imagePath_.parent_path());
        std::ofstream(imagePath_, std::ios::binary) << sim::buildTiTxt(image_);
        fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", root() / "PATCH.TXT");
        script_.openPath = QString::fromStdString(imagePath_.string());
        // The ANSI program runs on Windows 98 and ME, where the user picks the port
        // from the list; it also writes the serial number back to that choice.
        if (kAnsi) SetCompatibility("98");
        dlg_ = MakeDialog();
        if (kAnsi) {
            ASSERT_TRUE(ChoosePort(*dlg_, "COM11"));
        }
        ASSERT_EQ(dlg_->Session().PortName(), "COM11");
    }

    void TearDown() override {
        dlg_.reset();
        sim_.reset();
        WizardTest::TearDown();
    }

    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dlg_->Control(id)); }
    // The port field the run reads, and what else must not change under a run.
    bool PortAndRecoveryUsable() const {
        QWidget* port = dlg_->Control(dialog::IDC_PORT_LIST);
        QAction* recovery = dialog::WindowMenuAction(dlg_->WindowMenu(), dialog::IDM_RECOVERY);
        return port->isEnabled() && recovery && recovery->isEnabled();
    }

    // The status lines without the empty lines the ANSI program puts between them.
    std::vector<QString> StatusLines() const {
        auto* list = qobject_cast<QListWidget*>(dlg_->Control(dialog::IDC_STATUS));
        std::vector<QString> lines;
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->text().isEmpty()) lines.push_back(list->item(i)->text());
        }
        return lines;
    }

    bool ImageIsInFlash() const {
        for (const auto& block : image_) {
            if (sim_->device().readMemory(block.address, block.bytes.size()) != block.bytes) return false;
        }
        return true;
    }

    // File, as the user presses it: identification and the Open dialog.
    void ChooseTheImage() {
        Button(dialog::IDC_FILE)->click();
        ASSERT_TRUE(WaitUntil([&] { return !dlg_->Identifying(); }, kRunDeadlineMs));
        EXPECT_EQ(ControlText(*dlg_, dialog::IDC_KIND), QStringLiteral("Quillon Forte"));
        EXPECT_EQ(ControlText(*dlg_, dialog::IDC_FILE_NAME), QStringLiteral("QVF-test.mbl"));
        EXPECT_TRUE(Button(dialog::IDC_UPGRADE)->isEnabled());
        EXPECT_TRUE(Button(dialog::IDC_FILE)->isEnabled()) << "File stays available until Upgrade starts";
        ASSERT_EQ(script_.shown.size(), 1u);
        EXPECT_EQ(script_.shown[0].name, QStringLiteral("open"));
    }

    // Long pauses shortened twenty-fold; none under 2 ms, so that the answer polls
    // (50 of them) leave the reader thread 100 ms to deliver even on a busy machine.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::ScopedSim> sim_;
    std::vector<sim::ImageBlock> image_;
    fs::path imagePath_;
    std::unique_ptr<CUpgradeDlg> dlg_;
};

TEST_F(RunTest, FileThenUpgradeProgramsTheImageAndTheCloseTimerEndsWithIdOk) {
    QTimer::singleShot(0, dlg_.get(), [&] {
        ChooseTheImage();
        Button(dialog::IDC_UPGRADE)->click();
        EXPECT_EQ(dlg_->Session().m_bBusy.load(), 1);
        EXPECT_FALSE(Button(dialog::IDC_FILE)->isEnabled());
        EXPECT_FALSE(Button(dialog::IDOK_BUTTON)->isEnabled());
        EXPECT_FALSE(Button(dialog::IDC_UPGRADE)->isEnabled());
        EXPECT_FALSE(PortAndRecoveryUsable());
    });
    // Should the run hang, end the window so the test fails instead of waiting.
    QTimer::singleShot(kRunDeadlineMs, dlg_.get(), [&] {
        ADD_FAILURE() << "the run did not end";
        dlg_->Session().m_bBusy = 0;
        dlg_->OnCancel();
    });
    EXPECT_EQ(dlg_->DoModal(), app::IDOK);

    EXPECT_EQ(script_.Texts(QStringLiteral("message")), std::vector<QString>{QStringLiteral("prjProDlg4")});
    const std::vector<QString> lines = StatusLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), QStringLiteral("UpgradeList1"));
    EXPECT_EQ(lines.back(), QStringLiteral("UpgradeList18"));
    // The image written is named with its digest before the erase.
    std::ifstream file(imagePath_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const QString named = QString::fromStdString(imagePath_.filename().string() + "  SHA-256 " + journal::Sha256Hex(bytes));
    const auto at = std::find(lines.begin(), lines.end(), named);
    EXPECT_NE(at, lines.end()) << named.toStdString();
    EXPECT_LT(at - lines.begin(), std::find(lines.begin(), lines.end(), QStringLiteral("UpgradeList10")) - lines.begin());
    EXPECT_EQ(ControlText(*dlg_, dialog::IDC_SERIAL), QString::fromStdString(kSerial));
    auto* bar = qobject_cast<QProgressBar*>(dlg_->Control(dialog::IDC_PROGRESS));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(sim_->device().storedSerial(), kSerial);
    EXPECT_FALSE(dlg_->SerialPortOpen());
    EXPECT_FALSE(dlg_->TimerActive(upgrade::kCloseTimerId));
}

TEST_F(RunTest, TheBarShowsTheBytesSentAndTheRunVerifies) {
    app_->StoreCatalogText(app::NativeFromUtf8("%1 % %2/%3 %4"), catalog::Window::ProgressText.section,
                           catalog::Window::ProgressText.index);
    app_->StoreCatalogText(app::NativeFromUtf8("VerifyingPass"), catalog::Window::VerifyingPass.section,
                           catalog::Window::VerifyingPass.index);
    auto* bar = qobject_cast<QProgressBar*>(dlg_->Control(dialog::IDC_PROGRESS));
    QString shownAtSuccess;
    bool visibleAtSuccess = false;
    script_.inspect = [&](QDialog& dialog) {
        if (dialog.objectName() != QStringLiteral("message")) return;
        shownAtSuccess = bar->text();
        visibleAtSuccess = bar->isTextVisible();
    };
    QTimer::singleShot(0, dlg_.get(), [&] {
        ChooseTheImage();
        Button(dialog::IDC_UPGRADE)->click();
    });
    QTimer::singleShot(kRunDeadlineMs, dlg_.get(), [&] {
        ADD_FAILURE() << "the run did not end";
        dlg_->Session().m_bBusy = 0;
        dlg_->OnCancel();
    });
    EXPECT_EQ(dlg_->DoModal(), app::IDOK);
    // The whole image went through both passes, as the bar said with the success message.
    EXPECT_TRUE(visibleAtSuccess);
    std::size_t bytes = 0;  // the pattern and the reset vector
    for (const auto& block : image_) bytes += block.bytes.size();
    EXPECT_EQ(shownAtSuccess, QString::fromStdString("100 % " + std::to_string(bytes) + "/" + std::to_string(bytes) + " 0:00"));
    const std::vector<QString> lines = StatusLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), QStringLiteral("VerifyingPass")), lines.end());
}

// Presses a button the moment it is enabled, before anything else that is queued
// for the window: a user clicking Upgrade as soon as a failed run allows it.
class PressWhenEnabled : public QObject {
public:
    PressWhenEnabled(QPushButton* button, std::function<void()> beforePress)
        : button_(button), beforePress_(std::move(beforePress)) {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && button_->isEnabled()) {
            button_->removeEventFilter(this);
            beforePress_();
            QMetaObject::invokeMethod(button_, &QPushButton::click, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPushButton* button_;
    std::function<void()> beforePress_;
};

TEST_F(RunTest, AFailedRunLeavesTheWindowForARetryOrForLeaving) {
    dlg_->show();
    ChooseTheImage();
    sim::Faults silentSerial;
    silentSerial.noSerialAnswer = true;
    sim_->device().setFaults(silentSerial);
    EXPECT_TRUE(PortAndRecoveryUsable());
    Button(dialog::IDC_UPGRADE)->click();
    EXPECT_FALSE(PortAndRecoveryUsable());
    ASSERT_TRUE(WaitUntil([&] { return Button(dialog::IDOK_BUTTON)->isEnabled(); }, kRunDeadlineMs));
    EXPECT_TRUE(PortAndRecoveryUsable());
    EXPECT_EQ(StatusLines().back(), QStringLiteral("UpgradeList8"));
    EXPECT_EQ(dlg_->Session().m_bBusy.load(), 0);
    EXPECT_EQ(sim_->device().massEraseCount(), 0u);
    // Refused with nothing erased: the window is as before File, once the run's last
    // record is written (a moment after the buttons come back).
    EXPECT_TRUE(WaitUntil([&] { return Button(dialog::IDC_FILE)->isEnabled(); }, kRunDeadlineMs));
    EXPECT_FALSE(Button(dialog::IDC_UPGRADE)->isEnabled());
    EXPECT_EQ(ControlText(*dlg_, dialog::IDC_KIND), QString());
    EXPECT_EQ(ControlText(*dlg_, dialog::IDC_FILE_NAME), QString());

    // File again; fail after the erase, which keeps the image, and retry the moment
    // Upgrade is enabled, while the failed worker still has to enable Exit: the retry
    // waits for it instead of hanging.
    script_.shown.clear();
    sim_->device().setFaults({});
    ChooseTheImage();
    sim::Faults blockRefused;
    blockRefused.nakCommand = sim::CommandTrigger{0x12, 3};
    sim_->device().setFaults(blockRefused);
    Button(dialog::IDC_UPGRADE)->click();
    // The interface is mended for the retry, in recovery since it is erased now; the
    // retry succeeds and closes the window.
    PressWhenEnabled retry(Button(dialog::IDC_UPGRADE), [&] {
        sim_->device().setFaults({});
        dlg_->Session().m_bRecovery = 1;
    });
    int finished = 0;
    QObject::connect(dlg_.get(), &QDialog::finished, [&] { ++finished; });
    ASSERT_TRUE(WaitUntil([&] { return finished == 1; }, kRunDeadlineMs)) << [&] {
        std::string all = "busy=" + std::to_string(dlg_->Session().m_bBusy.load()) + " lines:";
        for (const QString& line : StatusLines()) all += " | " + line.toStdString();
        return all + "\n" + sim_->device().dumpTranscript();
    }();
    EXPECT_EQ(dlg_->result(), QDialog::Accepted);
    EXPECT_TRUE(ImageIsInFlash());
    EXPECT_EQ(sim_->device().storedSerial(), kSerial);
}

TEST_F(RunTest, AfterAFailureEscapeEndsTheWindow) {
    dlg_->show();
    ChooseTheImage();
    sim::Faults silent;
    silent.firmwareSilent = true;
    sim_->device().setFaults(silent);
    Button(dialog::IDC_UPGRADE)->click();
    // Refused while the worker runs, whenever it is pressed, and said once in the
    // list: this run fails before its erase.
    QTest::keyClick(dlg_.get(), Qt::Key_Escape);
    dlg_->close();
    EXPECT_TRUE(dlg_->isVisible());
    const std::vector<QString> during = StatusLines();
    EXPECT_EQ(std::count_if(during.begin(), during.end(),
                            [](const QString& line) { return line.contains(QStringLiteral("nothing has been erased yet")); }),
              1);
    ASSERT_TRUE(WaitUntil([&] { return Button(dialog::IDOK_BUTTON)->isEnabled(); }, kRunDeadlineMs));
    EXPECT_EQ(StatusLines().back(), QStringLiteral("UpgradeList6"));
    // Refused before its erase, the run gave the image up (the window is as before
    // File): Escape closes at once, without a question.
    ASSERT_TRUE(WaitUntil([&] { return Button(dialog::IDC_FILE)->isEnabled(); }, kRunDeadlineMs));
    QTest::keyClick(dlg_.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg_->isVisible());
    EXPECT_TRUE(script_.Texts(QStringLiteral("closeQuestion")).empty());
    EXPECT_EQ(dlg_->result(), QDialog::Rejected);
}

}  // namespace

namespace {

// A run stopped after the erase stays in the run journal: the next window on that
// port tells of it, and Interface Recovery proposes its serial number, saying from
// when, instead of the placeholder.
TEST_F(RunTest, ARunStoppedAfterTheEraseIsOfferedBackByTheNextWindow) {
    dlg_->show();
    ChooseTheImage();
    sim::Faults refuse;
    refuse.refusePassword = true;
    sim_->device().setFaults(refuse);
    Button(dialog::IDC_UPGRADE)->click();
    ASSERT_TRUE(WaitUntil([&] { return Button(dialog::IDOK_BUTTON)->isEnabled(); }, kRunDeadlineMs));
    ASSERT_FALSE(sim_->device().hasFirmware());

    // The window is closed after the failure; a new one starts on the same port.
    dlg_.reset();
    script_.shown.clear();
    dlg_ = MakeDialog();
    if (kAnsi) {
        ASSERT_TRUE(ChoosePort(*dlg_, "COM11"));
    } else {
        const std::vector<QString> lines = StatusLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The run of "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(
            QStringLiteral(" on COM11 left the interface erased; its serial number is QVF0012345.")))
            << lines[0].toStdString();
    }
    script_.answers.push_front(QMessageBox::Yes);
    dialog::WindowMenuAction(dlg_->WindowMenu(), dialog::IDM_RECOVERY)->trigger();
    const ShownDialog* ask = FindShown(script_, QStringLiteral("recoverySerial"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->value, QString::fromStdString(kSerial));
    EXPECT_TRUE(ask->text.startsWith(
        QStringLiteral("RecoverySerialPrompt\n\nSerial number QVF0012345 from the interrupted run of ")))
        << ask->text.toStdString();
    EXPECT_TRUE(ask->text.endsWith(QStringLiteral(" on COM11."))) << ask->text.toStdString();
    EXPECT_EQ(dlg_->Session().m_strSerial, kSerial);
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 1);
}

}  // namespace
