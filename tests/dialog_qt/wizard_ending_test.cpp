// How the window ends: every way to leave it (Exit, Enter, Escape, the close box,
// the window menu's Close) with its result, none of them while an upgrade runs and
// all of them again once it has failed; the close timer ending it with IDOK while
// still busy; the progress timer stepping the bar and stopping itself.
#include "wizard_test_support.h"

#include "dialog/qt/window_menu.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

using namespace wizardtest;

class EndingTest : public WizardTest {};

struct WayOut {
    const char* name;
    std::function<void(CUpgradeDlg&)> act;
    QDialog::DialogCode result;
};

const std::vector<WayOut>& WaysOut() {
    static const std::vector<WayOut> ways = {
        {"exit_button", [](CUpgradeDlg& d) { qobject_cast<QPushButton*>(d.Control(dialog::IDOK_BUTTON))->click(); },
         QDialog::Accepted},
        {"enter_key", [](CUpgradeDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, QDialog::Accepted},
        {"escape_key", [](CUpgradeDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"close_box", [](CUpgradeDlg& d) { d.close(); }, QDialog::Rejected},
        {"menu_close",
         [](CUpgradeDlg& d) { d.WindowMenu()->findChild<QAction*>(QString::number(dialog::SC_CLOSE))->trigger(); },
         QDialog::Rejected},
    };
    return ways;
}

TEST_F(EndingTest, EveryWayOutIsRefusedWhileBusyAndWorksAgainAfterAFailure) {
    for (const WayOut& way : WaysOut()) {
        SCOPED_TRACE(way.name);
        const auto dlg = MakeDialog();
        int finished = 0;
        QObject::connect(dlg.get(), &QDialog::finished, [&] { ++finished; });
        dlg->show();
        // The Exit button is disabled while a worker runs; the other ways remain.
        dlg->Session().m_bBusy = 1;
        way.act(*dlg);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(finished, 0);
        // Said in the status list: nothing erased yet, wait for the run.
        auto* list = qobject_cast<QListWidget*>(dlg->Control(dialog::IDC_STATUS));
        ASSERT_GT(list->count(), 0);
        EXPECT_TRUE(list->item(list->count() - 1)->text().contains(QStringLiteral("nothing has been erased yet")));

        // The worker failed: it clears the flag and enables Exit again.
        dlg->Session().m_bBusy = 0;
        way.act(*dlg);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(dlg->result(), way.result);
    }
}

// With an image chosen and not written, Escape and the close box ask first, No the
// default; with the Japanese translation the question is Japanese.
TEST_F(EndingTest, WithAnImageChosenClosingAsksFirst) {
    const auto dlg = MakeDialog();
    dlg->show();
    dlg->Session().m_strImagePath = (root() / "Image" / "Forte" / "QVF-2.4.mbl").string();
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    script_.inspect = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) defaultButton = box->standardButton(box->defaultButton());
    };
    script_.answers = {QMessageBox::No, QMessageBox::Yes};
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    ASSERT_EQ(script_.shown.size(), 2u);
    EXPECT_EQ(script_.shown[0].name, QStringLiteral("closeQuestion"));
    EXPECT_TRUE(script_.shown[0].text.contains(QStringLiteral("QVF-2.4.mbl")));
    EXPECT_EQ(script_.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(defaultButton, QMessageBox::No);
}

TEST_F(EndingTest, DoModalAnswersIdOkOrIdCancel) {
    const auto dlg = MakeDialog();
    QTimer::singleShot(0, dlg.get(), [&] { qobject_cast<QPushButton*>(dlg->Control(dialog::IDOK_BUTTON))->click(); });
    EXPECT_EQ(dlg->DoModal(), app::IDOK);
    QTimer::singleShot(0, dlg.get(), [&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); });
    EXPECT_EQ(dlg->DoModal(), app::IDCANCEL);
}

TEST_F(EndingTest, EnterPressesTheFocusedButton) {
    const auto dlg = MakeDialog();
    dlg->show();
    auto* file = qobject_cast<QPushButton*>(dlg->Control(dialog::IDC_FILE));
    int clicks = 0;
    QObject::connect(file, &QPushButton::clicked, [&] { ++clicks; });
    file->setFocus();
    ASSERT_EQ(dlg->focusWidget(), file);
    QTest::keyClick(file, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(EndingTest, TheCloseTimerEndsTheWindowWithIdOkWhileBusy) {
    const auto dlg = MakeDialog();
    dlg->Session().m_bBusy = 1;  // a successful run leaves it set
    std::atomic<bool> started{false};
    std::thread worker;
    QTimer::singleShot(0, dlg.get(), [&] {
        // Started by the worker, from its own thread, as its last act.
        worker = std::thread([&] {
            dlg->StartTimer(upgrade::kCloseTimerId, 20);
            started = true;
        });
    });
    EXPECT_EQ(dlg->DoModal(), app::IDOK);
    worker.join();
    EXPECT_TRUE(started);
    EXPECT_FALSE(dlg->TimerActive(upgrade::kCloseTimerId));
}

TEST_F(EndingTest, TheProgressTimerStepsTheBarAndStopsAfterTheTop) {
    const auto dlg = MakeDialog();
    auto* bar = qobject_cast<QProgressBar*>(dlg->Control(dialog::IDC_PROGRESS));
    std::vector<int> shown;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { shown.push_back(v); });
    upgrade::WizardSession& s = dlg->Session();
    // Positions 1 ... S + 4, of which the bar shows S + 3 as its top, then the
    // stopping tick sets S + 3.  A second run starts again from 1.
    const std::vector<int> expected[] = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}};
    for (const std::vector<int>& want : expected) {
        // What the worker does before programming, with S = 2 steps: the bar runs 0 to 5.
        s.m_nProgressSteps = 2;
        std::atomic<bool> started{false};
        std::thread worker([&] {
            dlg->SetProgressRange(s.m_nProgressSteps + 3);
            dlg->SetProgressPos(0);
            s.m_nTick = 0;
            dlg->StartTimer(upgrade::kProgressTimerId, 5);
            started = true;
        });
        const bool workerDone = WaitUntil([&] { return started.load(); });
        worker.join();
        ASSERT_TRUE(workerDone);
        ASSERT_TRUE(WaitUntil([&] { return !dlg->TimerActive(upgrade::kProgressTimerId); }));
        EXPECT_EQ(shown, want);
        EXPECT_EQ(s.m_nTick.load(), 6);
        EXPECT_EQ(bar->value(), 5);
        EXPECT_EQ(bar->maximum(), 5);
    }
}

}  // namespace
