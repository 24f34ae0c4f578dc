// The window as the upgrade procedure's view: calls from a worker thread carried out
// on the user-interface thread in order (and never left waiting once the window
// goes), the status list, the progress bar's range and positions, the message box
// and the Open dialog's settings.
#include "wizard_test_support.h"

#include "dialog/qt/window_menu.h"

#include "dialog/qt/image_file_dialog.h"
#include "dialog/qt/ui_thread_call.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QAction>
#include <QListWidget>
#include <QTest>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

class ViewTest : public WizardTest {
protected:
    // Runs `work` on a thread of its own, as the worker would, while the event loop
    // carries out its calls.
    void OnWorkerThread(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool finished = WaitUntil([&] { return done.load(); });
        worker.join();
        ASSERT_TRUE(finished);
    }
};

TEST(UiThreadCall, CarriesCallsOutOnTheUiThreadInOrder) {
    dialog::UiThreadCall ui;
    std::vector<int> order;
    bool allOnUiThread = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            ui.Run([&, i] {
                allOnUiThread &= QThread::currentThread() == qApp->thread();
                order.push_back(i);
            });
        }
        const int answer = ui.Get<int>([] { return 42; }, -1);
        if (answer == 42) done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); }, 30000);
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnUiThread);
    // On the user-interface thread itself a call runs at once.
    bool ran = false;
    EXPECT_TRUE(ui.Run([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(UiThreadCall, ShutdownReleasesAWaitingCallerAndRefusesLaterOnes) {
    dialog::UiThreadCall ui;
    std::atomic<bool> calling{false};
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&] {
        calling = true;
        // The user-interface thread does not run its loop: this call waits until
        // Shutdown drops it.
        result = ui.Run([&] { ran = true; }) ? 1 : 0;
    });
    while (!calling) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui.Shutdown();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    std::thread later([&] { result = ui.Run([&] { ran = true; }) ? 1 : 0; });
    later.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran);
}

TEST(UiThreadCall, WaitsForACallerThreadToMakeItsLastCallAndEnd) {
    dialog::UiThreadCall ui;
    std::atomic<bool> firstDone{false};
    bool lastRan = false;
    // Like a failing worker: one call, a pause, its last call, the end.
    std::thread worker([&] {
        ui.Run([&] { firstDone = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ui.Run([&] { lastRan = true; });
    });
    ASSERT_TRUE(WaitUntil([&] { return firstDone.load(); }));
    ui.WaitForCallerThreadsToEnd();
    EXPECT_TRUE(lastRan);
    worker.join();  // returns at once: the thread has ended
}

TEST_F(ViewTest, WorkerCallsChangeTheWindowAndReadItBack) {
    MapPort("COM11 = sim:nowhere");
    const auto dlg = MakeDialog();
    std::string kind, port;
    OnWorkerThread([&] {
        dlg->AddStatusLine("first");
        dlg->AddStatusLine("second");
        dlg->SetKindText("Quillon Forte");
        kind = dlg->KindText();
        port = dlg->EditPortText();
        dlg->SetSerialText("QVF0012345");
        dlg->SetFileNameText("QVF-demo.mbl");
        dlg->EnableButton(upgrade::Button::Upgrade, true);
        dlg->EnableButton(upgrade::Button::Exit, false);
        dlg->EnableButton(upgrade::Button::File, false);
        dlg->ShowMessage("done", upgrade::MessageKind::Information);
    });
    auto* list = qobject_cast<QListWidget*>(dlg->Control(dialog::IDC_STATUS));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("first"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("second"));
    EXPECT_EQ(kind, "Quillon Forte");
    EXPECT_EQ(port, "COM11");
    EXPECT_EQ(ControlText(*dlg, dialog::IDC_SERIAL), QStringLiteral("QVF0012345"));
    EXPECT_EQ(ControlText(*dlg, dialog::IDC_FILE_NAME), QStringLiteral("QVF-demo.mbl"));
    EXPECT_TRUE(dlg->Control(dialog::IDC_UPGRADE)->isEnabled());
    EXPECT_FALSE(dlg->Control(dialog::IDOK_BUTTON)->isEnabled());
    EXPECT_FALSE(dlg->Control(dialog::IDC_FILE)->isEnabled());

    ASSERT_EQ(script_.shown.size(), 1u);
    const ShownDialog& box = script_.shown[0];
    EXPECT_EQ(box.name, QStringLiteral("message"));
    EXPECT_EQ(box.title, QStringLiteral("Quillon Upgrade Wizard"));
    EXPECT_EQ(box.text, QStringLiteral("done"));
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_TRUE(box.onUiThread);
    EXPECT_EQ(dlg->OwnerWindow(), static_cast<QWidget*>(dlg.get()));
}

TEST_F(ViewTest, TheStatusListKeepsItsOrderWithoutScrollingAndEmptiesOnRequest) {
    const auto dlg = MakeDialog();
    dlg->show();
    auto* list = qobject_cast<QListWidget*>(dlg->Control(dialog::IDC_STATUS));
    for (int i = 0; i < 60; ++i) dlg->AddStatusLine("line " + std::to_string(i));
    ASSERT_EQ(list->count(), 60);
    EXPECT_EQ(list->item(59)->text(), QStringLiteral("line 59"));
    // The list lays its items out later, in the event loop.
    EXPECT_TRUE(WaitUntil([&] { return list->verticalScrollBar()->maximum() > 0; }, 5000));
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    dlg->ClearStatusList();
    EXPECT_EQ(list->count(), 0);
}

// Ctrl+C on the status list and the window menu's entry copy every line, not only
// the current one, as text.
TEST_F(ViewTest, CtrlCOnTheStatusListCopiesTheWholeList) {
    const auto dlg = MakeDialog();
    dlg->show();
    auto* list = qobject_cast<QListWidget*>(dlg->Control(dialog::IDC_STATUS));
    dlg->AddStatusLine("Serial number:");
    dlg->AddStatusLine("QVF0012345");
    dlg->AddStatusLine("the end");
    list->setCurrentRow(1);
    list->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Serial number:\nQVF0012345\nthe end\n"));

    QGuiApplication::clipboard()->clear();
    QAction* copy = dialog::WindowMenuAction(dlg->WindowMenu(), dialog::kCommandCopy);
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Serial number:\nQVF0012345\nthe end\n"));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ViewTest, ProgressPositionsOutsideTheRangeShowAsItsEnds) {
    const auto dlg = MakeDialog();
    auto* bar = qobject_cast<QProgressBar*>(dlg->Control(dialog::IDC_PROGRESS));
    dlg->SetProgressRange(5);
    struct Case { int position, shown; };
    for (const Case& c : {Case{3, 3}, Case{6, 5}, Case{70000, 5}, Case{-1, 0}, Case{5, 5}}) {
        dlg->SetProgressPos(c.position);
        EXPECT_EQ(bar->value(), c.shown) << c.position;
    }
    // A range that ends at 0 is an empty bar, not a busy indicator.
    dlg->SetProgressRange(0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), bar->minimum());
    dlg->SetProgressPos(1);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ViewTest, TheOpenDialogStartsInTheFolderAndFiltersByThePattern) {
    const auto dlg = MakeDialog();
    const fs::path folder = root() / "Image" / "Forte";
    fs::create_directories(folder);
    struct Case { const char* pattern; const char* filter; };
    for (const Case& c : {Case{"QVF*.mbl", "MyType Files (QVF*.mbl)"}, Case{"*.mbl", "MyType Files (*.mbl)"}}) {
        script_.inspect = [&](QDialog& d) {
            auto& open = dynamic_cast<dialog::ImageFileDialog&>(d);
            EXPECT_EQ(fs::path(open.directory().absolutePath().toStdString()), folder);
            EXPECT_EQ(open.nameFilters(), QStringList{QString::fromLatin1(c.filter)});
            EXPECT_EQ(open.fileMode(), QFileDialog::AnyFile);
            EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_TRUE(open.defaultSuffix().isEmpty());
            EXPECT_EQ(open.parentWidget(), dlg.get());
        };
        const std::string chosen = (folder / "QVF-demo.mbl").string();
        script_.openPath = QString::fromStdString(chosen);
        EXPECT_EQ(dlg->ChooseImageFile(folder.string() + "/", c.pattern), chosen);
        script_.openPath.reset();
        EXPECT_EQ(dlg->ChooseImageFile(folder.string() + "/", c.pattern), std::nullopt);
    }
}

// The Open dialog is built once, at idle after the window shows, so that File
// does not wait for it; each run starts afresh in its own folder with its own
// filter, without the name an earlier run took.
TEST_F(ViewTest, TheOpenDialogIsBuiltAheadOnceAndStartsAfreshEachRun) {
    const auto dlg = MakeDialog();
    EXPECT_EQ(dlg->findChild<QFileDialog*>(QStringLiteral("open")), nullptr);
    dlg->show();
    ASSERT_TRUE(WaitUntil([&] { return dlg->findChild<QFileDialog*>(QStringLiteral("open")) != nullptr; }, 5000));
    QFileDialog* const ahead = dlg->findChild<QFileDialog*>(QStringLiteral("open"));
    const fs::path forte = root() / "Image" / "Forte";
    const fs::path largo = root() / "Image" / "Largo";
    fs::create_directories(forte);
    fs::create_directories(largo);
    std::vector<QDialog*> runs;
    script_.inspect = [&](QDialog& d) { runs.push_back(&d); };
    script_.openPath = QString::fromStdString((forte / "QVF-demo.mbl").string());
    EXPECT_EQ(dlg->ChooseImageFile(forte.string() + "/", "QVF*.mbl"), (forte / "QVF-demo.mbl").string());
    script_.openPath.reset();
    script_.inspect = [&](QDialog& d) {
        runs.push_back(&d);
        auto& open = dynamic_cast<QFileDialog&>(d);
        EXPECT_EQ(fs::path(open.directory().absolutePath().toStdString()), largo);
        EXPECT_EQ(open.nameFilters(), QStringList{QStringLiteral("MyType Files (QVL*.mbl)")});
        // Nothing of the earlier run's name: at most the folder itself.
        for (const QString& f : open.selectedFiles()) EXPECT_FALSE(f.contains(QStringLiteral("QVF-demo"))) << f.toStdString();
    };
    EXPECT_EQ(dlg->ChooseImageFile(largo.string() + "/", "QVL*.mbl"), std::nullopt);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], ahead);
    EXPECT_EQ(runs[1], ahead);
    EXPECT_EQ(dlg->findChildren<QFileDialog*>().size(), 1);
}

TEST_F(ViewTest, TheOpenDialogTakesANewNameOnlyInAnExistingFolder) {
    dialog::ImageFileDialog open(nullptr, QString::fromStdString(root().string()), QStringLiteral("*.mbl"));
    open.selectFile(QString::fromStdString((root() / "missing" / "image.mbl").string()));
    open.accept();
    EXPECT_NE(open.result(), QDialog::Accepted);
    EXPECT_NE(open.findChild<QMessageBox*>(QStringLiteral("pathMustExist")), nullptr);

    const QString fresh = QString::fromStdString((root() / "not-yet.mbl").string());
    open.selectFile(fresh);
    open.accept();
    EXPECT_EQ(open.result(), QDialog::Accepted);
    EXPECT_EQ(open.ChosenPath(), fresh);
}

}  // namespace

namespace {

using namespace wizardtest;

// A line wider than the list, such as the safety text after a refusal, wraps onto
// rows of its own within the list's width; nothing hides behind a sideways scroll,
// and the lines keep their places for inserting and removing by index.
TEST_F(ViewTest, ALongStatusLineWrapsWithinTheList) {
    const auto dlg = MakeDialog();
    dlg->show();
    auto* list = qobject_cast<QListWidget*>(dlg->Control(dialog::IDC_STATUS));
    // Words, a run without a break (the image's digest), and Japanese, which has no
    // spaces to break at.
    const std::vector<std::string> longLines = {
        "Nothing was erased; the interface keeps its firmware and its serial number. Check the cable and the "
        "port and try again: the words that matter come last END",
        "d2215a7e4245b43f8d17acf57a00fb029b9747b2fd0a4e5a7c1b2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f708192a3b4c5d6e7f8",
        "\xE3\x82\xA4\xE3\x83\xB3\xE3\x82\xBF\xE3\x83\xBC\xE3\x83\x95\xE3\x82\xA7\xE3\x83\xBC"
        "\xE3\x82\xB9\xE3\x81\xAE\xE6\xA9\x9F\xE7\xA8\xAE\xE3\x81\xAF\xE9\x81\xB8\xE6\x8A\x9E"
        "\xE3\x81\x97\xE3\x81\x9F\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA6"
        "\xE3\x82\xA7\xE3\x82\xA2\xE3\x81\xA8\xE4\xB8\x80\xE8\x87\xB4\xE3\x81\x97\xE3\x81\xBE"
        "\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\xE3\x82\xA4\xE3\x83\xB3\xE3\x82\xBF\xE3\x83\xBC"
        "\xE3\x83\x95\xE3\x82\xA7\xE3\x83\xBC\xE3\x82\xB9\xE3\x81\xAE\xE6\xA9\x9F\xE7\xA8\xAE",
    };
    dlg->AddStatusLine("short");
    for (const std::string& line : longLines) dlg->AddStatusLine(line);
    dlg->AddStatusLine("after");
    QApplication::processEvents();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QRect shortRow = list->visualItemRect(list->item(0));
    for (int i = 1; i <= static_cast<int>(longLines.size()); ++i) {
        SCOPED_TRACE(i);
        QListWidgetItem* item = list->item(i);
        ASSERT_GT(list->fontMetrics().horizontalAdvance(item->text()), list->viewport()->width());
        const QRect row = list->visualItemRect(item);
        EXPECT_LE(row.right(), list->viewport()->width());
        EXPECT_GT(row.height(), shortRow.height()) << "a line wider than the list takes more than one row";
        // Tall enough for the whole text at the row's width, and the next row below it.
        const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, row.width(), 10000),
                                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, item->text());
        EXPECT_GE(row.height(), needed.height());
        EXPECT_GE(list->visualItemRect(list->item(i + 1)).top(), row.bottom());
    }
}

TEST_F(ViewTest, MessagesCarryTheIconOfTheirKindAndShowTheCaptionWhole) {
    UseKeyCatalog();
    const auto dlg = MakeDialog();
    script_.inspect = [](QDialog& d) {
        d.show();
        const int captionWidth = QFontMetrics(QApplication::font()).horizontalAdvance(d.windowTitle());
        EXPECT_GT(d.width(), captionWidth) << d.windowTitle().toStdString();
        d.hide();
    };
    namespace Message = catalog::Message;
    struct Case { catalog::CatalogEntry message; QMessageBox::Icon icon; };
    const Case cases[] = {
        {Message::Completed, QMessageBox::Information},      // success
        {Message::NoImageChosen, QMessageBox::Information},  // no file chosen
        {Message::NoAnswer, QMessageBox::Warning},           // no answer: check and retry
        {Message::EraseFailed, QMessageBox::Critical},       // a run's failure
    };
    for (const Case& c : cases) dlg->Session().ShowMessage(c.message);
    ASSERT_EQ(script_.shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(script_.shown[i].icon, cases[i].icon) << cases[i].message.key;
}

}  // namespace
