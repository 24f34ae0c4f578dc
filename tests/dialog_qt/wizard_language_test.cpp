// The window in the program's language: the toolkit's own dialogs and buttons
// (Qt's translations) and the window's Qt texts (window menu, About box) follow it;
// a language without translations stays English.
#include "wizard_test_support.h"

#include "dialog/qt/image_file_dialog.h"
#include "dialog/qt/translations.h"
#include "dialog/qt/window_menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QLabel>
#include <QMenu>

namespace {

using namespace wizardtest;

class LanguageTest : public WizardTest {
protected:
    std::vector<QString> MenuEntries(CUpgradeDlg& dlg) {
        std::vector<QString> entries;
        for (unsigned id : {dialog::SC_CLOSE, dialog::IDM_HELP, dialog::IDM_ABOUTBOX, dialog::IDM_RECOVERY})
            entries.push_back(dialog::WindowMenuAction(dlg.WindowMenu(), id)->text());
        return entries;
    }
};

TEST_F(LanguageTest, AJapaneseWindowShowsTranslatedMenusButtonsAndDialogs) {
    app_->m_langId = 1041;
    const auto dlg = MakeDialog();
    const QString about = kAnsi ? QStringLiteral("AnsiUpgrade のバージョン情報(&A)...")
                                : QStringLiteral("Upgrade のバージョン情報(&A)...");
    EXPECT_EQ(MenuEntries(*dlg), (std::vector<QString>{QStringLiteral("閉じる(&C)\tAlt+F4"), QStringLiteral("ヘルプ(&H)..."),
                                                       about, QStringLiteral("インターフェース復旧(&R)")}));
    EXPECT_TRUE(dlg->Control(dialog::IDC_PICTURE)->toolTip().contains(QStringLiteral("Shift+F10")));

    std::vector<QString> buttons;
    QString aboutTitle;
    QString aboutSecondLine;
    std::vector<QString> boxTitles;
    script_.inspect = [&](QDialog& d) {
        if (qobject_cast<QMessageBox*>(&d)) boxTitles.push_back(d.windowTitle());
        for (QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(&d) || qobject_cast<QMessageBox*>(&d)) buttons.push_back(b->text());
        }
        if (d.objectName() == QStringLiteral("100")) {
            aboutTitle = d.windowTitle();
            // Every line fits its place, and OK stays inside the box beside them.
            const QWidget* ok = d.findChild<QWidget*>(QStringLiteral("1"));
            for (const char* name : {"versionLine", "secondLine"}) {
                const QLabel* line = d.findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_NE(line, nullptr);
                EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text())) << name;
                EXPECT_LE(line->geometry().right(), ok->geometry().left()) << name;
            }
            EXPECT_LE(ok->geometry().right(), d.width());
            aboutSecondLine = d.findChild<QLabel*>(QStringLiteral("secondLine"))->text();
        }
    };
    // The recovery question (answered No), the Open dialog, the About box.
    script_.answers = {QMessageBox::No};
    dlg->OnSysCommand(dialog::IDM_RECOVERY);
    dlg->ChooseImageFile(root().string() + "/", "*.mbl");
    dlg->OnSysCommand(dialog::IDM_ABOUTBOX);
    auto has = [&](const QString& text) { return std::find(buttons.begin(), buttons.end(), text) != buttons.end(); };
    EXPECT_TRUE(has(QStringLiteral("はい(&Y)")));
    EXPECT_TRUE(has(QStringLiteral("いいえ(&N)")));
    EXPECT_TRUE(has(QStringLiteral("キャンセル")));  // the Open dialog's Cancel
    EXPECT_FALSE(has(QStringLiteral("&Yes")) || has(QStringLiteral("Cancel")));
    EXPECT_EQ(boxTitles, std::vector<QString>{QStringLiteral("Quillon アップグレード ウィザード")});
    EXPECT_EQ(aboutTitle, kAnsi ? QStringLiteral("AnsiUpgrade のバージョン情報") : QStringLiteral("Upgrade のバージョン情報"));
    EXPECT_EQ(aboutSecondLine, QStringLiteral("Quillon インターフェースのファームウェア アップグレード"));
}

// The window's own texts with arguments (the interrupted run, the placeholder
// question) come in Japanese too: the placeholder question as the window asks it.
TEST_F(LanguageTest, AJapaneseWindowAsksThePlaceholderQuestionInJapanese) {
    app_->m_langId = 1041;
    const auto dlg = MakeDialog();
    // Recovery: Yes, nothing typed, No to the placeholder, then the serial question cancelled.
    script_.answers = {QMessageBox::Yes, QMessageBox::No};
    script_.inputs = {QString(), std::nullopt};
    dlg->OnSysCommand(dialog::IDM_RECOVERY);
    bool asked = false;
    for (const ShownDialog& d : script_.shown) asked = asked || d.text.startsWith(QStringLiteral("シリアル番号が入力されていません。"));
    EXPECT_TRUE(asked);
}

// Closing refused during a run, the question with an image chosen and the Copy
// entry are the window's own Qt texts: Japanese in a Japanese window.
TEST_F(LanguageTest, AJapaneseWindowSaysWhyItStaysOpenInJapanese) {
    app_->m_langId = 1041;
    const auto dlg = MakeDialog();
    EXPECT_EQ(dialog::WindowMenuAction(dlg->WindowMenu(), dialog::kCommandCopy)->text(),
              QStringLiteral("状態一覧をコピー(&L)"));
    dlg->Session().m_bBusy = 1;
    dlg->OnCancel();
    auto* list = qobject_cast<QListWidget*>(dlg->Control(dialog::IDC_STATUS));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(),
              QStringLiteral("アップグレードを実行中です。まだ何も消去していません。実行が終わると、ウィンドウを閉じられます。"));
    dlg->Session().m_bBusy = 0;
    dlg->Session().m_strImagePath = root().string() + "/QVF-2.4.mbl";
    script_.answers = {QMessageBox::No};
    dlg->OnCancel();
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_TRUE(script_.shown[0].text.startsWith(QStringLiteral("イメージ QVF-2.4.mbl が選択されています")))
        << script_.shown[0].text.toStdString();
}

TEST_F(LanguageTest, OtherLanguagesStayEnglishAndTheTranslationsGoWithTheWindow) {
    {
        app_->m_langId = 1041;
        const auto japanese = MakeDialog();
    }
    for (uint32_t langId : {1033u, 1031u, 0u}) {
        SCOPED_TRACE(langId);
        app_->m_langId = langId;
        const auto dlg = MakeDialog();
        EXPECT_EQ(MenuEntries(*dlg)[1], QStringLiteral("Help(&H)..."));
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes);
        if (langId != 1031) {
            EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
        }
    }
    EXPECT_EQ(dialog::LocaleNameFor(1041), QStringLiteral("ja_JP"));
    EXPECT_TRUE(dialog::LocaleNameFor(0).isEmpty());
}

}  // namespace
