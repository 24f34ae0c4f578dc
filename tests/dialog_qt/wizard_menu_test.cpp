// The window menu, the stand-in for the system menu: its entries, how it opens
// (right-click, Alt+Space, Shift+F10, the Menu key), Help doing nothing, the About
// box, and the recovery question switching Interface Recovery on for good with the
// serial number the technician gives, shown in the caption and the status list.
#include "wizard_test_support.h"

#include "dialog/qt/about_dialog.h"
#include "dialog/qt/dialog_units.h"
#include "dialog/qt/raise_request.h"
#include "dialog/qt/window_menu.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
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
                                             QStringLiteral("Interface Recovery(&R)"),
                                             QStringLiteral("Copy the Status List(&L)")}));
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

TEST_F(MenuOpeningTest, OpensFromTheKeyboard) {
    struct Case { Qt::Key key; Qt::KeyboardModifiers modifiers; };
    for (const Case& c : {Case{Qt::Key_Space, Qt::AltModifier}, Case{Qt::Key_F10, Qt::ShiftModifier},
                          Case{Qt::Key_Menu, Qt::NoModifier}}) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        const auto dlg = ShownDialog();
        // Through the window system, as a real key press arrives.
        QTest::keyClick(dlg->windowHandle(), c.key, c.modifiers);
        EXPECT_TRUE(WaitUntil([&] { return dlg->WindowMenu()->isVisible(); }, 5000));
    }
}

TEST_F(MenuTest, ThePictureTellsHowToOpenIt) {
    const auto dlg = MakeDialog();
    const QString hint = dlg->Control(dialog::IDC_PICTURE)->toolTip();
    EXPECT_TRUE(hint.contains(QStringLiteral("Shift+F10")) && hint.contains(QStringLiteral("Right-click"))) << hint.toStdString();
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
    std::vector<ShownDialog> questions;
    for (const ShownDialog& d : script_.shown) {
        if (d.name == QStringLiteral("recoveryQuestion")) questions.push_back(d);
    }
    ASSERT_EQ(questions.size(), 3u);
    for (const ShownDialog& question : questions) {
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
    script_.inputs = {QStringLiteral("QVF0012345")};
    Choose(*dlg, dialog::IDM_RECOVERY);
    // The question, then the serial number's, answered with a number.
    ASSERT_EQ(script_.shown.size(), 2u);
    EXPECT_TRUE(script_.shown[0].text.isEmpty());
    EXPECT_EQ(script_.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(dlg->Session().m_bRecovery.load(), 1);
}

// Switching recovery on asks for the serial number to write, prefilled with the
// one read in this session, never the placeholder, and refuses what is no serial number.
class RecoverySerialTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        UseKeyCatalog();
        dlg_ = MakeDialog();
    }
    void SwitchOn() {
        script_.answers.push_front(QMessageBox::Yes);
        Choose(*dlg_, dialog::IDM_RECOVERY);
    }
    std::vector<QString> StatusLines() const {
        auto* list = qobject_cast<QListWidget*>(dlg_->Control(dialog::IDC_STATUS));
        std::vector<QString> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text());
        return lines;
    }
    std::unique_ptr<CUpgradeDlg> dlg_;
};

TEST_F(RecoverySerialTest, TheNumberGivenIsWrittenAndShownWithRecovery) {
    struct Case {
        std::string readBefore;
        QString proposed;
        std::deque<std::optional<QString>> typed;
        std::deque<QMessageBox::StandardButton> answers;  // to the placeholder question
        std::string written;
        bool placeholderAgreed;
    };
    const Case cases[] = {
        // Fresh session: nothing is proposed, and nothing typed writes the placeholder
        // only when the technician says Yes to it.
        {"", QString(), {QString()}, {QMessageBox::Yes}, "QVX0000000", true},
        {"", QString(), {QString(), QStringLiteral("QVT0000007")}, {QMessageBox::No}, "QVT0000007", false},
        {"QVX0000000", QString(), {QStringLiteral("QVT0000008")}, {}, "QVT0000008", false},  // never proposed
        {"QVF0012345", QStringLiteral("QVF0012345"), {}, {}, "QVF0012345", false},  // read earlier, accepted
        {"garbage", QString(), {QStringLiteral(" QVT0000042 ")}, {}, "QVT0000042", false},      // typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        dlg_ = MakeDialog();
        script_.shown.clear();
        dlg_->Session().m_strSerial = c.readBefore;
        dlg_->AddStatusLine("earlier line");
        script_.inputs = c.typed;
        script_.answers = c.answers;  // SwitchOn answers the recovery question
        SwitchOn();
        const ShownDialog* ask = FindShown(script_, QStringLiteral("recoverySerial"));
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->value, c.proposed);
        EXPECT_EQ(ask->text, QStringLiteral("RecoverySerialPrompt"));
        EXPECT_EQ(FindShown(script_, QStringLiteral("placeholderQuestion")) != nullptr, !c.answers.empty());
        EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 1);
        EXPECT_EQ(dlg_->Session().m_strSerial, c.written);
        EXPECT_EQ(dlg_->Session().m_bAcceptPlaceholder, c.placeholderAgreed ? 1 : 0);
        const QString serial = QString::fromStdString(c.written);
        EXPECT_EQ(ControlText(*dlg_, dialog::IDC_SERIAL), serial);
        EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("RecoveryTitle DialogTitle"));
        EXPECT_EQ(StatusLines(), (std::vector<QString>{QStringLiteral("RecoveryStatusLine ") + serial,
                                                       QStringLiteral("earlier line")}));
    }
    // A run empties the list; the recovery line comes back first, once.
    dlg_->ClearStatusList();
    dlg_->AddStatusLine("UpgradeList1");
    EXPECT_EQ(StatusLines(), (std::vector<QString>{QStringLiteral("RecoveryStatusLine QVT0000042"),
                                                   QStringLiteral("UpgradeList1")}));
    // Asked again and given another number: the same line, updated.
    script_.inputs = {QStringLiteral("QVF0000001")};
    SwitchOn();
    EXPECT_EQ(StatusLines().front(), QStringLiteral("RecoveryStatusLine QVF0000001"));
    EXPECT_EQ(StatusLines().size(), 2u);
}

// A window text names its argument as often as its language needs: each %1 is filled.
TEST_F(RecoverySerialTest, EveryPlaceholderOfAWindowTextIsFilled) {
    namespace Window = catalog::Window;
    app_->StoreCatalogText(app::NativeFromUtf8("%1 - recovery - %1"), Window::RecoveryTitle.section,
                           Window::RecoveryTitle.index);
    app_->StoreCatalogText(app::NativeFromUtf8("%1: recovery writes %1"), Window::RecoveryStatusLine.section,
                           Window::RecoveryStatusLine.index);
    dlg_ = MakeDialog();
    script_.inputs = {QStringLiteral("QVF0012345")};
    SwitchOn();
    EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("DialogTitle - recovery - DialogTitle"));
    EXPECT_EQ(StatusLines(), (std::vector<QString>{QStringLiteral("QVF0012345: recovery writes QVF0012345")}));
}

TEST_F(RecoverySerialTest, ANumberThatIsNoSerialIsRefusedAndCancellingLeavesRecoveryOff) {
    dlg_->Session().m_strSerial = "QVF0012345";
    script_.inputs = {QStringLiteral("QVF12"), std::nullopt};
    SwitchOn();
    std::vector<QString> seen;
    for (const ShownDialog& d : script_.shown) seen.push_back(d.name + QLatin1Char(':') + d.text + d.value);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("recoveryQuestion:prjProDlg7"),
                                          QStringLiteral("recoverySerial:RecoverySerialPromptQVF0012345"),
                                          QStringLiteral("message:RecoverySerialRefused QVF12"),
                                          // asked again with what was typed
                                          QStringLiteral("recoverySerial:RecoverySerialPromptQVF12")}));
    EXPECT_EQ(dlg_->Session().m_bRecovery.load(), 0);
    EXPECT_EQ(dlg_->Session().m_strSerial, "QVF0012345");
    EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("DialogTitle"));
    EXPECT_TRUE(StatusLines().empty());
}

}  // namespace

namespace {

using namespace wizardtest;

TEST_F(MenuTest, ASecondStartBringsTheWindowToTheFront) {
    // Nobody listens yet: the request finds no wizard.
    EXPECT_FALSE(dialog::RequestRaise(200));
    const auto dlg = MakeDialog();
    dlg->show();
    dialog::RaiseListener listener(dlg.get());
    ASSERT_TRUE(listener.Listening());
    // Another window has the focus, and the wizard is minimised.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    dlg->showMinimized();
    EXPECT_TRUE(dialog::RequestRaise());
    EXPECT_TRUE(WaitUntil([&] { return dlg->isActiveWindow() && !dlg->isMinimized(); }, 5000));
}

}  // namespace
