// File as the user meets it: the identification runs while the window keeps
// turning its event loop, shows that it is busy and takes no second request; a
// port that cannot be opened is named with its reason, and the window stays ready
// for another try.
#include "wizard_test_support.h"

#include "platform/system/clock.h"
#include "platform/comm/comm.h"
#include "sim/sim_backend.h"
#include "tests/support/fake_rfc2217_server.h"

#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

constexpr int kDeadlineMs = 60000;

// A port layer that refuses every port named "refuse:<kind>" with that kind.
void InstallRefusingBackend() {
    platform::registerCommBackend("refuse:", [](const std::string& kind, platform::CommFailure* failure) {
        using K = platform::CommErrorKind;
        const K k = kind == "busy"        ? K::Busy
                    : kind == "denied"    ? K::AccessDenied
                    : kind == "gone"      ? K::NotFound
                    : kind == "notserial" ? K::NotSerial
                                          : K::Failed;
        if (failure) {
            failure->kind = k;
            failure->sysError = k == K::Failed ? 1167 : 0;
            failure->message = k == K::AccessDenied ? "the device belongs to the group \"dialout\""
                                                    : "the line driver gave up";
        }
        return std::unique_ptr<platform::CommDevice>();
    });
}

class FileTest : public WizardTest {
protected:
    static void SetUpTestSuite() {
        sim::installSimBackend();
        InstallRefusingBackend();
    }

    void SetUp() override {
        WizardTest::SetUp();
        UseKeyCatalog();
        sim_ = std::make_unique<sim::ScopedSim>("file", std::make_shared<sim::QuillonSim>());
        MapPort("COM11 = " + sim_->portName());
        fs::create_directories(root() / "Image" / "Forte");
        dlg_ = MakeDialog();
        UsePort("COM11");
    }

    void TearDown() override {
        dlg_.reset();
        sim_.reset();
        WizardTest::TearDown();
    }

    void UsePort(const QString& port) { ASSERT_TRUE(ChoosePort(*dlg_, port.toStdString())) << port.toStdString(); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dlg_->Control(id)); }
    int ModelQueries() const {
        const std::vector<uint8_t> sent = sim_->device().hostBytes();
        const std::string text(sent.begin(), sent.end());
        int n = 0;
        for (auto at = text.find("S{10,3}"); at != std::string::npos; at = text.find("S{10,3}", at + 1)) ++n;
        return n;
    }
    bool WaitForIdentification() {
        return WaitUntil([&] { return !dlg_->Identifying(); }, kDeadlineMs);
    }

    // Long pauses shortened twenty-fold; none under 2 ms, so that the answer polls
    // (50 of them) leave the reader thread 100 ms to deliver even on a busy machine.
    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::ScopedSim> sim_;
    std::unique_ptr<CUpgradeDlg> dlg_;
};

TEST_F(FileTest, APortThatCannotBeOpenedIsNamedWithItsReason) {
    MapPort("COM12 = refuse:busy");
    MapPort("COM13 = refuse:denied");
    MapPort("COM14 = refuse:other");
    MapPort("COM15 = refuse:gone");
    MapPort("COM9 = sim:unplugged");
    MapPort("COM16 = refuse:notserial");
    struct Case { const char* port; QString message; };
    const Case cases[] = {
        {"COM9", QStringLiteral("PortOpenFailed COM9 PortNotFound")},  // no such device
        {"COM15", QStringLiteral("PortOpenFailed COM15 PortNotFound")},
        {"COM12", QStringLiteral("PortOpenFailed COM12 PortBusy")},
        // The window words every reason itself, in its language; the port layer's
        // English stays out.  (The advice after a refusal comes from the device's
        // facts, which a port of this layer has none of.)
        {"COM13", QStringLiteral("PortOpenFailed COM13 PortAccessDenied")},
        {"COM14", QStringLiteral("PortOpenFailed COM14 PortRefused 1167")},
        {"COM16", QStringLiteral("PortOpenFailed COM16 PortNotSerial")},
        {"", QStringLiteral("NoPortFound")},
    };
    dlg_->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        script_.shown.clear();
        UsePort(QString::fromLatin1(c.port));
        Button(dialog::IDC_FILE)->click();
        ASSERT_TRUE(WaitForIdentification());
        ASSERT_EQ(script_.shown.size(), 1u);
        EXPECT_EQ(script_.shown[0].text, c.message);
        EXPECT_EQ(script_.shown[0].icon, QMessageBox::Warning);
        // Ready for another try.
        EXPECT_TRUE(Button(dialog::IDC_FILE)->isEnabled());
        EXPECT_TRUE(dlg_->Control(dialog::IDC_PORT_LIST)->isEnabled());
        EXPECT_EQ(dlg_->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_TRUE(sim_->device().hostBytes().empty());
}

// An interface on a serial server, named in the port map, is offered with the
// server's address and asked through it like a local port.
TEST_F(FileTest, APortOnASerialServerIsOfferedWithItsAddressAndAsked) {
    test_support::FakeServerScript script;
    script.target = sim_->portName();
    test_support::FakeRfc2217Server server(script);
    ASSERT_TRUE(server.listening());
    MapPort("COM21 = " + server.url());
    dlg_->show();
    UsePort("COM21");
    const auto* ports = qobject_cast<QComboBox*>(dlg_->Control(dialog::IDC_PORT_LIST));
    EXPECT_TRUE(ports->currentText().contains(
        QStringLiteral("serial server 127.0.0.1 port %1").arg(server.port())))
        << ports->currentText().toStdString();
    Button(dialog::IDC_FILE)->click();
    ASSERT_TRUE(WaitForIdentification());
    EXPECT_EQ(ControlText(*dlg_, dialog::IDC_KIND), QStringLiteral("Quillon Forte"));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(server.events().empty());
}

TEST_F(FileTest, OnWindows98FileBeforeAPortIsPickedAsksForOne) {
    SetCompatibility("98");
    dlg_ = MakeDialog();
    dlg_->show();
    Button(dialog::IDC_FILE)->click();
    ASSERT_TRUE(WaitForIdentification());
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_EQ(script_.shown[0].text, QStringLiteral("NoPortChosen"));
    EXPECT_TRUE(Button(dialog::IDC_FILE)->isEnabled());
    EXPECT_TRUE(dlg_->Control(dialog::IDC_PORT_LIST)->isEnabled());
}

TEST_F(FileTest, TheEventLoopKeepsTurningWhileTheInterfaceIsAsked) {
    // The interface's settling time at a quarter of its length: long enough for a
    // timer of the window to fire many times over.
    platform::ScaledClock slower{0.25, 2000};
    platform::ScopedClock useSlower{slower};
    dlg_->show();
    int ticksWhileAsking = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticksWhileAsking += dlg_->Identifying() ? 1 : 0; });
    timer.start();
    Button(dialog::IDC_FILE)->click();
    ASSERT_TRUE(WaitForIdentification());
    EXPECT_GE(ticksWhileAsking, 3);
    EXPECT_EQ(ControlText(*dlg_, dialog::IDC_KIND), QStringLiteral("Quillon Forte"));
    ASSERT_NE(FindShown(script_, QStringLiteral("open")), nullptr);
}

TEST_F(FileTest, WhileTheInterfaceIsAskedTheWindowIsBusyAndTakesNoSecondRequest) {
    dlg_->show();
    bool sawBusyLook = false;
    // Whatever the user does meanwhile: File again, Enter, Escape, the close box.
    QTimer poke;
    poke.setInterval(5);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!dlg_->Identifying()) return;
        sawBusyLook |= dlg_->cursor().shape() == Qt::WaitCursor && !Button(dialog::IDC_FILE)->isEnabled() &&
                       !Button(dialog::IDC_UPGRADE)->isEnabled() && !dlg_->Control(dialog::IDC_PORT_EDIT)->isEnabled();
        Button(dialog::IDC_FILE)->click();
        QTest::keyClick(dlg_.get(), Qt::Key_Return);
        QTest::keyClick(dlg_.get(), Qt::Key_Escape);
        dlg_->close();
    });
    poke.start();
    Button(dialog::IDC_FILE)->click();
    ASSERT_TRUE(WaitForIdentification());
    poke.stop();
    EXPECT_TRUE(sawBusyLook);
    EXPECT_TRUE(dlg_->isVisible());
    // One question to the interface, one Open dialog (cancelled here), one message.
    EXPECT_EQ(ModelQueries(), 1);
    ASSERT_EQ(script_.shown.size(), 2u);
    EXPECT_EQ(script_.shown[0].name, QStringLiteral("open"));
    EXPECT_EQ(script_.shown[1].text, QStringLiteral("prjProDlg6"));
    EXPECT_EQ(script_.shown[1].icon, QMessageBox::Information);
    EXPECT_TRUE(Button(dialog::IDC_FILE)->isEnabled());
    EXPECT_EQ(dlg_->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FileTest, TheWindowGoingAwayWaitsForTheIdentification) {
    dlg_->show();
    Button(dialog::IDC_FILE)->click();
    ASSERT_TRUE(dlg_->Identifying());
    // Destroyed mid-question: it joins the thread, whose calls to it are dropped.
    dlg_.reset();
    EXPECT_TRUE(script_.Texts(QStringLiteral("message")).empty());
}

}  // namespace
