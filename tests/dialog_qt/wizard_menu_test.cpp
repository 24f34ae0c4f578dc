// The window menu, the stand-in for the system menu: its entries, how it opens
// (right-click, Alt+Space), Help doing nothing, the About box, and the recovery
// question switching Interface Recovery on for good.
#include "wizard_test_support.h"

#include "dialog/qt/about_dialog.h"
#include "dialog/qt/dialog_units.h"
#include "dialog/qt/window_menu.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

using namespace wizardtest;

class MenuTest : public WizardTest {
protected:
    static void Choose(CUpgradeDlg& dlg, unsigned id) {
        QAction* action = dlg.WindowMenu()->findChild<QAction*>(QString::number(id));
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
};

TEST_F(MenuTest, HoldsCloseAndTheWizardsEntriesInOrder) {
    const auto dlg = MakeDialog();
    std::vector<QString> entries;
    for (QAction* a : dlg->WindowMenu()->actions()) entries.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
    const QString about = kAnsi ? QStringLiteral("&About AnsiUpgrade...") : QStringLiteral("&About Upgrade...");
    EXPECT_EQ(entries, (std::vector<QString>{QStringLiteral("&Close\tAlt+F4"), QStringLiteral("-"),
                                             QStringLiteral("Help(&H)..."), about,
                                             QStringLiteral("Interface Recovery(&R)")}));
}

// Each way on a fresh window: the first popup of a window is what a user meets.
class MenuOpeningTest : public MenuTest {
protected:
    std::unique_ptr<CUpgradeDlg> ShownDialog() {
        auto dlg = MakeDialog();
        dlg->show();
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        return dlg;
    }
};

TEST_F(MenuOpeningTest, OpensOnARightClickOnTheWindow) {
    const auto dlg = ShownDialog();
    // On a label, through the window system: the click reaches the window under it.
    QWidget* label = dlg->Control(dialog::IDC_PORT_LABEL);
    QTest::mouseClick(dlg->windowHandle(), Qt::RightButton, {}, label->geometry().center());
    EXPECT_TRUE(WaitUntil([&] { return dlg->WindowMenu()->isVisible(); }, 5000));
}

TEST_F(MenuOpeningTest, OpensOnAltSpace) {
    const auto dlg = ShownDialog();
    // Through the window system, as a real key press arrives.
    QTest::keyClick(dlg->windowHandle(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return dlg->WindowMenu()->isVisible(); }, 5000));
}

TEST_F(MenuTest, HelpDoesNothing) {
    UseKeyCatalog();
    const auto dlg = MakeDialog();
    dlg->show();
    Choose(*dlg, dialog::IDM_HELP);
    dlg->OnSysCommand(dialog::IDM_HELP);
    EXPECT_TRUE(script_.shown.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Session().m_bRecovery.load(), 0);
}

TEST_F(MenuTest, AboutShowsTheProgramsTemplate100) {
    const auto dlg = MakeDialog();
    script_.inspect = [](QDialog& about) {
        EXPECT_EQ(about.windowTitle(), kAnsi ? QStringLiteral("About AnsiUpgrade") : QStringLiteral("About Upgrade"));
        auto* version = about.findChild<QLabel*>(QStringLiteral("versionLine"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), kAnsi ? QStringLiteral("AnsiUpgrade Version 1.0") : QStringLiteral("Upgrade Version 2.02"));
        auto* second = about.findChild<QLabel*>(QStringLiteral("secondLine"));
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(second->text().isEmpty());
        auto* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        const dialog::BaseUnits units = dialog::MeasureBaseUnits(about.font());
        EXPECT_EQ(about.size(), dialog::ToPixels(dialog::kAboutTemplate.size, units).size());
        EXPECT_EQ(ok->geometry(), dialog::ToPixels(dialog::kAboutTemplate.okButton, units));
        // OK closes it.
        about.show();
        ok->click();
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    };
    Choose(*dlg, dialog::IDM_ABOUTBOX);
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_EQ(script_.shown[0].name, QStringLiteral("100"));
}

TEST_F(MenuTest, RecoveryQuestionAnsweredYesStaysOnForGood) {
    UseKeyCatalog();
    const auto dlg = MakeDialog();
    script_.answers = {QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    const int expected[] = {0, 1, 1};
    for (int flag : expected) {
        Choose(*dlg, dialog::IDM_RECOVERY);
        EXPECT_EQ(dlg->Session().m_bRecovery.load(), flag);
    }
    ASSERT_EQ(script_.shown.size(), 3u);
    for (const ShownDialog& question : script_.shown) {
        EXPECT_EQ(question.name, QStringLiteral("recoveryQuestion"));
        EXPECT_EQ(question.title, QStringLiteral("Quillon Upgrade Wizard"));
        EXPECT_EQ(question.text, QStringLiteral("prjProDlg7"));
        EXPECT_EQ(question.icon, QMessageBox::Critical);
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(question.onUiThread);
    }
    // Nothing else in the window changed.
    EXPECT_TRUE(dlg->Control(dialog::IDOK_BUTTON)->isEnabled());
    EXPECT_FALSE(dlg->Control(dialog::IDC_UPGRADE)->isEnabled());
}

TEST_F(MenuTest, RecoveryQuestionWithoutTextsIsAnEmptyYesNoBox) {
    const auto dlg = MakeDialog();
    script_.answers = {QMessageBox::Yes};
    Choose(*dlg, dialog::IDM_RECOVERY);
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_TRUE(script_.shown[0].text.isEmpty());
    EXPECT_EQ(script_.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(dlg->Session().m_bRecovery.load(), 1);
}

}  // namespace
