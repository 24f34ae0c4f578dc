// How the wizard's window behaves for its user, against the simulated interface
// paced at the real line rates with the real pauses: the time from the program's
// start to the window's first paint, the longest time the user-interface thread
// was kept from its event loop while File identifies the interface and while an
// upgrade runs, what the first Open dialog costs it (building the dialog when File
// asks for it, and the time to its first paint; the window builds it ahead, once
// idle after its first paint, which the idle second after that paint shows), and
// the peak memory.
//
// The user-interface thread's blocks are seen by a 1 ms timer: the longest gap
// between two ticks, less the period.  Goal: never more than 50 ms.
//
// Runs on the desktop it finds (QT_QPA_PLATFORM=offscreen works as well):
//   build/bench/wizard_ui_bench [image KiB, default 8]
#include "app/upgrade_app.h"
#include "bench/bench_support.h"
#include "dialog/qt/wizard_dialog.h"
#include "platform/system/clock.h"
#include "platform/system/system.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The longest gap between ticks of a 1 ms timer, less the period, in ms.
class BlockMeter : public QObject {
public:
    BlockMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (last_.isValid()) longest_ = std::max(longest_, last_.nsecsElapsed() / 1e6 - 1.0);
            last_.restart();
        });
    }
    void Start() {
        longest_ = 0;
        last_.invalidate();
        timer_.start();
    }
    double Stop() {
        timer_.stop();
        return Longest();
    }
    double Longest() const { return std::max(0.0, longest_); }
    // How long the thread has been away from its loop since the last tick, in ms.
    double CurrentGap() const { return last_.isValid() ? std::max(0.0, last_.nsecsElapsed() / 1e6 - 1.0) : 0.0; }

private:
    QTimer timer_;
    QElapsedTimer last_;
    double longest_ = 0;
};

// Tells when the window has painted first: whether, and at what time of `clock`
// (ms) its first paint event came.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer* clock = nullptr) : clock_(clock) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            if (clock_) atMs = clock_->nsecsElapsed() / 1e6;
        }
        return false;
    }
    bool painted = false;
    double atMs = -1;

private:
    const QElapsedTimer* clock_;
};

void RunLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Milliseconds since the process began (the kernel counts in clock ticks).
double SinceProcessStartMs() {
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22 is the start time; the text after ')' begins with field 3.
    for (int i = 3; i <= 22 && (fields >> field); ++i) {}
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return (uptime - std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double PeakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    const int imageKiB = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

    const fs::path work = fs::temp_directory_path() / "quillon-bench-ui";
    fs::remove_all(work);
    fs::create_directories(work / "Image" / "Forte");
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("QUILLON_HIVE", (work / "hive").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    ::setenv("QUILLON_SYSFS_ROOT", (work / "sys").c_str(), 1);
    ::setenv("QUILLON_PORT_MAP", (work / "ports").c_str(), 1);
    const fs::path imagePath = work / "Image" / "Forte" / "QVF-bench.mbl";
    std::ofstream(imagePath, std::ios::binary) << sim::buildTiTxt(sim::patternImage(0x4000, imageKiB * 1024, 1));
    fs::copy_file(fs::path(QUILLON_DATA_DIR) / "PATCH.TXT", work / "PATCH.TXT");

    sim::installSimBackend();
    sim::Config config;
    config.paced = true;
    config.recordTranscript = false;
    sim::ScopedSim device("benchui", std::make_shared<sim::QuillonSim>(config));
    std::ofstream(work / "ports") << "COM11 = " << device.portName() << "\n";

    QApplication application(argc, argv);
    platform::setProgramName(flavour::kAnsiBuild ? "AnsiUpgrade" : "Upgrade");
    app::CUpgradeApp theApp;
    theApp.m_langId = 1033;
    theApp.m_strWorkDir = app::NativeFromUtf8(work.string() + "/");
    theApp.m_strPatchPath = app::NativeFromUtf8((work / "PATCH.TXT").string());

    dialog::CUpgradeDlg dlg(theApp);
    FirstPaint paint(&sinceStart);
    dlg.installEventFilter(&paint);
    dlg.show();
    RunLoopUntil([&] { return paint.painted; }, 10000);
    const double startMs = paint.atMs;
    const double sinceExecMs = SinceProcessStartMs() - (sinceStart.nsecsElapsed() / 1e6 - startMs);
    // The window at rest after its first paint: what it does at idle (the loop pass
    // of the paint included: building the Open dialog ahead) blocks it too.
    const double paintedLoopMs = sinceStart.nsecsElapsed() / 1e6 - startMs;
    BlockMeter idle;
    idle.Start();
    RunLoopUntil([] { return false; }, 1000);
    const double idleBlockMs = std::max(paintedLoopMs, idle.Stop());

    // The Open dialog answers with the image at once; the message boxes with OK.
    // The exchange with the interface ends where the Open dialog is asked for;
    // building the Open dialog (Qt's own, with its file list) is measured apart.
    BlockMeter meter;
    double exchangeBlockMs = -1;
    double openBuildMs = -1;  // the thread away from its loop until the dialog could show
    double openPaintMs = -1;  // from then to the dialog's first paint
    dlg.SetModalRunner([&](QDialog& d) {
        if (auto* open = qobject_cast<QFileDialog*>(&d)) {
            if (exchangeBlockMs < 0) {
                openBuildMs = meter.CurrentGap();
                exchangeBlockMs = meter.Longest();
                // Shown as exec() shows it, until it has painted.
                FirstPaint openPaint;
                open->installEventFilter(&openPaint);
                QElapsedTimer shown;
                shown.start();
                open->show();
                RunLoopUntil([&] { return openPaint.painted; }, 10000);
                openPaintMs = shown.nsecsElapsed() / 1e6;
                open->removeEventFilter(&openPaint);
                open->hide();
            }
            open->selectFile(QString::fromStdString(imagePath.string()));
            return static_cast<int>(QDialog::Accepted);
        }
        return static_cast<int>(QMessageBox::Ok);
    });
    qobject_cast<QLineEdit*>(dlg.Control(dialog::IDC_PORT_EDIT))->setText(QStringLiteral("COM11"));

    meter.Start();
    QElapsedTimer t;
    t.start();
    qobject_cast<QPushButton*>(dlg.Control(dialog::IDC_FILE))->click();
    RunLoopUntil([&] { return !dlg.Identifying(); }, 60000);
    const double identifyMs = t.nsecsElapsed() / 1e6;
    const double identifyBlockMs = meter.Stop();
    if (!dlg.Control(dialog::IDC_UPGRADE)->isEnabled()) {
        std::printf("identification failed\n");
        return 1;
    }

    meter.Start();
    t.restart();
    bool finished = false;
    QObject::connect(&dlg, &QDialog::finished, [&] { finished = true; });
    qobject_cast<QPushButton*>(dlg.Control(dialog::IDC_UPGRADE))->click();
    RunLoopUntil([&] { return finished || (!dlg.Session().m_bBusy.load() && dlg.Control(dialog::IDOK_BUTTON)->isEnabled()); },
                 30 * 60 * 1000);
    const double runS = t.nsecsElapsed() / 1e9;
    const double runBlockMs = meter.Stop();
    const bool succeeded = finished && device->storedSerial().has_value();
    fs::remove_all(work);

    std::printf("start to the window's first paint   %.1f ms from main(), %.0f ms from the process's start\n",
                startMs, sinceExecMs);
    std::printf("identification (File)                %.2f s, longest user-interface block %.1f ms (goal <= 50 ms)\n",
                identifyMs / 1000.0, exchangeBlockMs);
    std::printf("  including the first Open dialog     longest user-interface block %.1f ms\n", identifyBlockMs);
    std::printf("first Open dialog                    %.1f ms blocked before it shows (goal <= 50 ms), %.1f ms to its "
                "first paint\n",
                openBuildMs, openPaintMs);
    std::printf("idle second after the first paint    longest user-interface block %.1f ms (the Open dialog built "
                "ahead)\n",
                idleBlockMs);
    std::printf("upgrade of a %d KiB image            %.2f s (%s), longest user-interface block %.1f ms (goal <= 50 ms)\n",
                imageKiB, runS, succeeded ? "succeeded" : "FAILED", runBlockMs);
    std::printf("peak memory (resident)               %.1f MiB\n", PeakMemoryMiB());
    return succeeded ? 0 : 1;
}
