// What the window looks like when it opens: the controls where the template puts
// them and in its tab order, the captions from the catalog (or none), the port
// field prepared by the system family, and the layout chosen by the screen height.
#include "wizard_test_support.h"

#include "app/upgrade_app.h"
#include "dialog/qt/dialog_factory.h"
#include "dialog/qt/dialog_units.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

using namespace wizardtest;
using dialog::kControls;

class LayoutTest : public WizardTest {};

std::vector<TemplateLayout> LayoutsOfThisProgram() {
    if (kAnsi) return {TemplateLayout::CompactAnsi};
    return {TemplateLayout::Compact, TemplateLayout::Large};
}

TEST_F(LayoutTest, ControlsSitWhereTheTemplatePutsThemInTabOrder) {
    struct Expected { int number; int points; QSize picture; };
    const std::map<TemplateLayout, Expected> expected = {
        {TemplateLayout::Compact, {102, 8, {164, 84}}},
        {TemplateLayout::Large, {103, 10, {429, 171}}},
        {TemplateLayout::CompactAnsi, {102, 8, {402, 232}}},
    };
    for (TemplateLayout layout : LayoutsOfThisProgram()) {
        SCOPED_TRACE(static_cast<int>(layout));
        const auto dlg = MakeDialog(layout);
        const dialog::TemplateTable& table = dialog::TemplateFor(layout);
        const Expected& e = expected.at(layout);
        EXPECT_EQ(dlg->TemplateNumber(), e.number);
        EXPECT_EQ(dlg->font().pointSize(), e.points);
        const dialog::BaseUnits units = dialog::MeasureBaseUnits(dlg->font());
        ASSERT_GT(units.width, 0);
        EXPECT_EQ(dlg->size(), dialog::ToPixels(table.size, units).size());
        EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "not resizable";

        for (std::size_t i = 0; i < kControls.size(); ++i) {
            const int id = kControls[i].id;
            QWidget* control = dlg->Control(id);
            ASSERT_NE(control, nullptr) << id;
            const QRect want = dialog::ToPixels(table.rects[i], units);
            if (id == dialog::IDC_PORT_LIST) {
                // The template height includes the opened list.
                EXPECT_EQ(control->geometry().topLeft(), want.topLeft());
                EXPECT_EQ(control->width(), want.width());
                EXPECT_LT(control->height(), want.height());
            } else if (id == dialog::IDC_GROUP) {
                // Its frame may give way at the bottom to the buttons under it.
                EXPECT_EQ(control->geometry().topLeft(), want.topLeft());
                EXPECT_EQ(control->width(), want.width());
                EXPECT_GE(control->height(), want.height() - 4);
            } else {
                EXPECT_EQ(control->geometry(), want) << id;
            }
        }
        auto* picture = qobject_cast<QLabel*>(dlg->Control(dialog::IDC_PICTURE));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->pixmap().size(), e.picture);

        // The focus chain visits the focusable controls in template order.
        std::vector<QString> focusable, chain;
        for (const auto& c : kControls) {
            QWidget* w = dlg->Control(c.id);
            if (w->focusPolicy() & Qt::TabFocus) focusable.push_back(w->objectName());
        }
        for (QWidget* w = dlg->nextInFocusChain(); w != dlg.get(); w = w->nextInFocusChain()) {
            if (w->parentWidget() == dlg.get() && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w->objectName());
        }
        EXPECT_EQ(chain, focusable);
        EXPECT_EQ(focusable.front(), QStringLiteral("1008"));

        const Qt::WindowFlags flags = dlg->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(dlg->windowIcon().isNull());
        // No button is the default: Enter goes to the focused button or to Exit.
        for (int id : {dialog::IDC_UPGRADE, dialog::IDOK_BUTTON, dialog::IDC_FILE}) {
            auto* button = qobject_cast<QPushButton*>(dlg->Control(id));
            EXPECT_FALSE(button->isDefault() || button->autoDefault()) << id;
        }
        auto* portEdit = qobject_cast<QLineEdit*>(dlg->Control(dialog::IDC_PORT_EDIT));
        auto* fileEdit = qobject_cast<QLineEdit*>(dlg->Control(dialog::IDC_FILE_NAME));
        EXPECT_TRUE(portEdit->isReadOnly() && fileEdit->isReadOnly());
    }
}

TEST_F(LayoutTest, CaptionsComeFromTheCatalog) {
    UseKeyCatalog();
    const auto dlg = MakeDialog();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("DialogTitle"));
    const std::pair<int, const char*> targets[] = {
        {dialog::IDC_GROUP, "GroupCaption1"},       {dialog::IDC_PORT_LABEL, "StaticCaption1"},
        {dialog::IDC_KIND_LABEL, "StaticCaption2"}, {dialog::IDC_FILE_LABEL, "StaticCaption3"},
        {dialog::IDC_SERIAL_LABEL, "StaticCaption4"}, {dialog::IDC_STATUS_LABEL, "StaticCaption5"},
        {dialog::IDC_FILE, "ButtonCaption1"},        {dialog::IDC_UPGRADE, "ButtonCaption2"},
        {dialog::IDOK_BUTTON, "ButtonCaption3"},
    };
    for (const auto& [id, key] : targets) EXPECT_EQ(ControlText(*dlg, id), QString::fromLatin1(key)) << id;
}

TEST_F(LayoutTest, TextsAreShownInTheProgramsOwnEncoding) {
    // The ANSI program's texts are bytes of its code page; the Unicode program's
    // narrow text is UTF-8.
    SetEnv("QUILLON_ANSI_CODEPAGE", "CP1252");
    const std::string narrow = kAnsi ? "D\xE9j\xE0 vu" : "D\xC3\xA9j\xC3\xA0 vu";
    app_->StoreCatalogText(kAnsi ? app::NativeFromAnsi(narrow) : app::NativeFromUtf8(narrow),
                           catalog::kSectionMainDialog, 0);
    const auto dlg = MakeDialog();
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("D\xC3\xA9j\xC3\xA0 vu"));
    dlg->SetKindText(narrow);
    EXPECT_EQ(ControlText(*dlg, dialog::IDC_KIND), QString::fromUtf8("D\xC3\xA9j\xC3\xA0 vu"));
    EXPECT_EQ(dlg->KindText(), narrow);
}

TEST_F(LayoutTest, WithoutTextsEveryCaptionIsEmptyAndTheButtonsStillWork) {
    const auto dlg = MakeDialog();
    EXPECT_TRUE(dlg->windowTitle().isEmpty());
    for (int id : {dialog::IDC_GROUP, dialog::IDC_PORT_LABEL, dialog::IDC_KIND_LABEL, dialog::IDC_FILE_LABEL,
                   dialog::IDC_SERIAL_LABEL, dialog::IDC_STATUS_LABEL, dialog::IDC_FILE, dialog::IDC_UPGRADE,
                   dialog::IDOK_BUTTON}) {
        EXPECT_TRUE(ControlText(*dlg, id).isEmpty()) << id;
    }
    // File finds no port and says so (with an empty text), Exit ends the window.
    dlg->show();
    qobject_cast<QPushButton*>(dlg->Control(dialog::IDC_FILE))->click();
    ASSERT_TRUE(WaitUntil([&] { return !dlg->Identifying(); }));
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_TRUE(script_.shown[0].text.isEmpty());
    qobject_cast<QPushButton*>(dlg->Control(dialog::IDOK_BUTTON))->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(LayoutTest, ThePortDropDownOffersTheMachinesPortsInEverySystemFamily) {
    struct Case {
        const char* version;
        bool probeSucceeds;
        int win9x;
    };
    const Case cases[] = {
        {"", true, 0},      // the NT family: the discovery's port chosen
        {"98", true, 1},    // Windows 98 and ME: the user picks one
        {"ME", true, 1},
        {"95", false, 0},   // no known system: nothing prepared
    };
    // COM3 qualifies as the default; COM10 ends in 0 and can be chosen all the same.
    MapPort("COM3 = sim:one");
    MapPort("COM10 = sim:two");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SetCompatibility(c.version);
        const auto dlg = MakeDialog();
        auto* edit = qobject_cast<QLineEdit*>(dlg->Control(dialog::IDC_PORT_EDIT));
        auto* combo = qobject_cast<QComboBox*>(dlg->Control(dialog::IDC_PORT_LIST));
        auto* upgradeButton = dlg->Control(dialog::IDC_UPGRADE);
        EXPECT_EQ(dlg->Session().m_bWin9x, c.win9x);
        EXPECT_TRUE(edit->isHidden());
        EXPECT_FALSE(combo->isHidden());
        EXPECT_FALSE(combo->isEditable());
        EXPECT_EQ(upgradeButton->isEnabled(), !c.probeSucceeds);
        // Each port with its description: here the port map's line.  Windows 98/ME
        // without a device map offers the names such a machine has before them.
        const int count = combo->count();
        ASSERT_EQ(count, c.win9x ? 16 : 2);
        if (c.win9x) {
            EXPECT_EQ(combo->itemText(0), QStringLiteral("COM1"));
        }
        EXPECT_TRUE(combo->itemText(count - 2).startsWith(QStringLiteral("COM3 - port map ")))
            << combo->itemText(count - 2).toStdString();
        EXPECT_TRUE(combo->itemText(count - 2).endsWith(QStringLiteral(", line 1")));
        EXPECT_TRUE(combo->itemText(count - 1).startsWith(QStringLiteral("COM10 - port map ")));
        EXPECT_EQ(dlg->Session().PortName(), c.probeSucceeds && !c.win9x ? "COM3" : "");
        ASSERT_TRUE(ChoosePort(*dlg, "COM10"));
        EXPECT_EQ(combo->currentIndex(), count - 1);
        EXPECT_EQ(dlg->Session().PortName(), "COM10");
    }
}

TEST_F(LayoutTest, StartUpSettingsReachTheSession) {
    const auto dlg = MakeDialog();
    EXPECT_EQ(dlg->Session().m_strPatchPath, root().string() + "/PATCH.TXT");
    EXPECT_EQ(dlg->Session().m_strWorkDir, root().string() + "/");
    EXPECT_EQ(dlg->Session().m_bRecovery.load(), 0);
    EXPECT_FALSE(dlg->SerialPortOpen());
}

TEST_F(LayoutTest, TheScreenHeightChoosesTheLayout) {
    constexpr int kTitleBar = 30;
    struct Case { int clientHeight; int number; };
    // The ANSI program always shows template 102.
    const Case cases[] = {{480, 102}, {600, 102}, {601, kAnsi ? 102 : 103}, {1050, kAnsi ? 102 : 103}};
    for (const Case& c : cases) {
        const int height = dialog::FullScreenClientHeightOf(QRect(0, 0, 1280, c.clientHeight + kTitleBar), kTitleBar);
        ASSERT_EQ(height, c.clientHeight);
        const auto made = dialog::MakeWizardDialog(*app_, app::ChooseDialogTemplate(height));
        auto* dlg = dynamic_cast<CUpgradeDlg*>(made.get());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->TemplateNumber(), c.number) << c.clientHeight;
        EXPECT_EQ(dynamic_cast<dialog::CInterfaceUpgradeDlg*>(dlg) != nullptr, c.number == 103);
        EXPECT_EQ(dlg->parentWidget(), nullptr);
    }
    // The real screen: its work area less a caption.
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(dialog::FullScreenClientHeight(),
              screen->availableGeometry().height() - QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

}  // namespace

namespace {

using namespace wizardtest;

// At 1024 x 600 the Unicode program shows template 102, at 1280 x 800 template 103;
// the ANSI program shows its template 102 on both.
TEST_F(LayoutTest, EveryControlAndFrameFitsTheWindowAtBothScreenSizes) {
    // A desktop's panel and the window's title bar.
    constexpr int kPanelAndTitle = 60;
    struct Case { QSize screen; TemplateLayout layout; };
    std::vector<Case> cases;
    if (kAnsi) {
        cases = {{{1024, 600}, TemplateLayout::CompactAnsi}, {{1280, 800}, TemplateLayout::CompactAnsi}};
    } else {
        cases = {{{1024, 600}, TemplateLayout::Compact}, {{1280, 800}, TemplateLayout::Large}};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.height());
        const auto dlg = MakeDialog(c.layout);
        dlg->show();
        EXPECT_LE(dlg->width(), c.screen.width());
        EXPECT_LE(dlg->height(), c.screen.height() - kPanelAndTitle);
        const QRect inside = dlg->rect();
        for (const auto& entry : dialog::kControls) {
            QWidget* w = dlg->Control(entry.id);
            // The frame a control draws lies within its geometry.
            EXPECT_TRUE(inside.contains(w->geometry())) << entry.id << " at " << w->geometry().x() << ","
                                                        << w->geometry().y() << " " << w->width() << "x"
                                                        << w->height() << " in " << inside.width() << "x"
                                                        << inside.height();
        }
        // The buttons under the group box keep clear of its frame.
        const QRect group = dlg->Control(dialog::IDC_GROUP)->geometry();
        for (int id : {dialog::IDC_UPGRADE, dialog::IDOK_BUTTON}) {
            const QRect button = dlg->Control(id)->geometry();
            if (button.top() >= group.top() + group.height() / 2) {
                EXPECT_GT(button.top(), group.bottom() + 1) << id;
            }
        }
    }
}

}  // namespace
