// The stand-in window behind the dialog seam, offscreen: it shows the catalog's
// title and the work folder, and its Exit button ends the modal run with IDOK.
#include "app_test_support.h"

#include "app/qt/placeholder_dialog.h"
#include "app/upgrade_app.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace app;

class PlaceholderDialogTest : public apptest::ShellTest {};

TEST_F(PlaceholderDialogTest, ShowsWhatStartUpSettledAndExitsWithOk) {
    // Qt chooses its platform plugin when QApplication is constructed, so this must come first. A
    // platform already set in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so both must outlive it; declared earlier,
    // they are destroyed later.
    int argc = 1;
    char name[] = "app_placeholder_dialog_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    // The title and labels are checked straight after construction, so the global application
    // object and the hive must be filled before the dialog is made.
    theApp.m_strAppName = "Upgrade";
    theApp.m_langId = 1033;
    theApp.m_strWorkDir = NativeFromUtf8("/work/folder/");
    const std::string base = "Software\\VB and VBA Program Settings\\Quillon\\Upgrade\\1033";
    hive().setString(base, "Language", "English");
    hive().setString(base + "\\MainDialog", "DialogTitle", "Quillon Upgrade Wizard");
    hive().setString(base + "\\MainDialog", "ButtonCaption3", "Exit(&C)");

    PlaceholderDialog dialog(DialogTemplate::Large);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Quillon Upgrade Wizard");
    auto* folder = dialog.findChild<QLabel*>("workFolder");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->text().contains("/work/folder/"));
    EXPECT_FALSE(dialog.SerialPortOpen());

    auto* exit = dialog.findChild<QPushButton*>("exitButton");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text().toStdString(), "Exit(&C)");
    // The click is only queued here. It is delivered once DoModal runs the event loop, so the
    // modal run has begun when the button ends it.
    QTimer::singleShot(0, exit, &QPushButton::click);
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

}  // namespace
