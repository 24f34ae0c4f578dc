// Takes the screenshots of docs/screenshots/: the wizard before, during and after a
// real run against the simulated interface (paced at the real line rate, so the
// progress bar has time to move), with the English texts of data/Lang/1033.txt.
// The Unicode program's build takes templates 102 and 103, and template 102 once
// more in Japanese (data/Lang/1041.txt; a Japanese font such as
// fonts-ipafont-gothic must be installed), the ANSI program's build its template
// 102.  Everything happens in a private folder and hive.
//
//   QT_QPA_PLATFORM=offscreen dialog_qt_screenshots docs/screenshots
//   QT_QPA_PLATFORM=offscreen dialog_qt_ansi_screenshots docs/screenshots
#include "app/upgrade_app.h"
#include "dialog/qt/image_file_dialog.h"
#include "dialog/qt/wizard_dialog.h"
#include "platform/system/clock.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/support/sandbox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using dialog::CUpgradeDlg;

constexpr bool kAnsi = flavour::kAnsiBuild;
constexpr int kRunDeadlineMs = 120000;

// A work folder like data/ with a small image, so the paced run takes seconds.
fs::path MakeWorkFolder(const fs::path& root) {
    const fs::path work = root / "work";
    fs::create_directories(work / "Lang");
    fs::create_directories(work / "Demo");
    const fs::path data = QUILLON_DATA_DIR;
    fs::copy_file(data / "Lang" / "1033.txt", work / "Lang" / "1033.txt");
    fs::copy_file(data / "Lang" / "1041.txt", work / "Lang" / "1041.txt");
    fs::copy_file(data / "PATCH.TXT", work / "PATCH.TXT");
    std::ofstream(work / "Demo" / "QVF-demo.mbl", std::ios::binary)
        << sim::buildTiTxt(sim::patternImage(0x4000, 3000, 11));
    return work;
}

bool Save(QWidget& window, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    if (window.grab().save(path, "PNG")) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// One run in one layout: "before" once the image is chosen, "during" while the
// bar moves, "after" when the success message comes.
bool ShootRun(app::CUpgradeApp& app, bool large, const fs::path& image, const QString& out,
              const QString& prefix) {
    sim::Config config;
    config.paced = true;
    sim::ScopedSim device("demo", std::make_shared<sim::QuillonSim>(config));

    std::unique_ptr<CUpgradeDlg> dlg;
    if (large) dlg = std::make_unique<dialog::CInterfaceUpgradeDlg>(app);
    else dlg = std::make_unique<CUpgradeDlg>(app);
    bool ok = true;
    dlg->SetModalRunner([&](QDialog& modal) {
        if (auto* open = dynamic_cast<dialog::ImageFileDialog*>(&modal)) {
            open->selectFile(QString::fromStdString(image.string()));
            return static_cast<int>(QDialog::Accepted);
        }
        // The success message: the run's whole list is there.
        ok &= Save(*dlg, out, prefix + QStringLiteral("-after.png"));
        return static_cast<int>(QMessageBox::Ok);
    });
    if (kAnsi) {
        auto* ports = qobject_cast<QComboBox*>(dlg->Control(dialog::IDC_PORT_LIST));
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM3 - "), Qt::MatchStartsWith));
    }
    dlg->show();

    qobject_cast<QPushButton*>(dlg->Control(dialog::IDC_FILE))->click();
    // The interface is asked on a thread of its own; the window waits in its loop.
    QEventLoop identifying;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!dlg->Identifying()) identifying.quit();
    });
    check.start(10);
    identifying.exec();
    check.stop();
    ok &= Save(*dlg, out, prefix + QStringLiteral("-before.png"));
    qobject_cast<QPushButton*>(dlg->Control(dialog::IDC_UPGRADE))->click();

    auto* bar = qobject_cast<QProgressBar*>(dlg->Control(dialog::IDC_PROGRESS));
    bool during = false;
    QEventLoop loop;
    QObject::connect(dlg.get(), &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int third = std::max(1, bar->maximum() / 3);
        if (!during && bar->value() >= third) {
            during = true;
            ok &= Save(*dlg, out, prefix + QStringLiteral("-during.png"));
        }
    });
    poll.start(20);
    QTimer::singleShot(kRunDeadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!during || dlg->result() != QDialog::Accepted) {
        std::fprintf(stderr, "%s: the run did not go as planned\n", qPrintable(prefix));
        dlg->Session().m_bBusy = 0;
        return false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);

    test_support::Sandbox sandbox("screenshots");
    sandbox.isolatePorts();
    sandbox.mapPort("COM3 = sim:demo");
    platform::setProgramName(kAnsi ? "AnsiUpgrade" : "Upgrade");
    if (kAnsi) {
        platform::Hive::currentUser().setString("Software\\Quillon\\Compatibility\\AnsiUpgrade", "Version", "98");
    }
    sim::installSimBackend();
    // Fixed pauses shortened; the line keeps its real pace.
    platform::ScaledClock clock(0.1, 200);
    platform::ScopedClock useClock(clock);

    const fs::path work = MakeWorkFolder(sandbox.root());
    const fs::path image = work / "Demo" / "QVF-demo.mbl";
    bool ok = true;
    for (const uint32_t langId : {1033u, 1041u}) {
        // The ANSI program's Japanese window needs a Japanese code page; only the
        // Unicode program's is taken.
        if (kAnsi && langId != 1033) continue;
        app::CUpgradeApp app;
        app.m_langId = langId;
        app.m_strWorkDir = app::NativeFromUtf8(work.string() + "/");
        app.m_strPatchPath = app::NativeFromUtf8((work / "PATCH.TXT").string());
        // The texts of the language file, for both programs.
        app.m_bUseLangFile = 1;
        app.LoadLanguageFile(langId);
        if (kAnsi) {
            ok &= ShootRun(app, false, image, out, QStringLiteral("ansiupgrade-102"));
        } else if (langId == 1041) {
            ok &= ShootRun(app, false, image, out, QStringLiteral("upgrade-102-ja"));
        } else {
            ok &= ShootRun(app, false, image, out, QStringLiteral("upgrade-102"));
            ok &= ShootRun(app, true, image, out, QStringLiteral("upgrade-103"));
        }
    }
    return ok ? 0 : 1;
}
