// Test support for the wizard window.
#include "wizard_test_support.h"

#include "dialog/qt/image_file_dialog.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace wizardtest {

// Lets a test drive the Qt wizard window with nobody at the screen. MakeDialog builds the window
// on the application object from SetUp and routes its modal dialogs to ModalScript::Run, which
// records each one and answers it from what the test queued. UseKeyCatalog fills that
// application's text table, so expected texts can be written as keys. WaitUntil polls its
// condition from a timer inside a local event loop, so queued calls and paints go on while a test
// waits, and it tests the condition once more after the loop ends.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

// The return value stands in for the result of running the dialog: a button for a message box,
// Accepted or Rejected for the others. The order is record, inspect, answer.
int ModalScript::Run(QDialog& dialog) {
    ShownDialog record;
    record.name = dialog.objectName();
    record.title = dialog.windowTitle();
    record.onUiThread = QThread::currentThread() == qApp->thread();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        record.text = box->text();
        record.icon = box->icon();
        record.buttons = box->standardButtons();
    }
    if (auto* ask = qobject_cast<QInputDialog*>(&dialog)) {
        record.text = ask->labelText();
        record.value = ask->textValue();
    }
    // Stored before inspect and before any input is set, so the record keeps the prefilled value
    // and inspect can already find it in shown.
    shown.push_back(record);
    if (inspect) inspect(dialog);

    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        if (!answers.empty()) {
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        }
        const QList<QAbstractButton*> buttons = box->buttons();
        // With no buttons the result is 0, the value of QMessageBox::NoButton.
        return buttons.isEmpty() ? 0 : box->standardButton(buttons.first());
    }
    if (auto* ask = qobject_cast<QInputDialog*>(&dialog)) {
        if (inputs.empty()) return QDialog::Accepted;
        const std::optional<QString> input = inputs.front();
        inputs.pop_front();
        // A queued nullopt is used up like any other input, so the next question gets the entry
        // after it.
        if (!input) return QDialog::Rejected;
        ask->setTextValue(*input);
        return QDialog::Accepted;
    }
    if (auto* open = dynamic_cast<dialog::ImageFileDialog*>(&dialog)) {
        // Unlike the queues, openPath is not consumed: it answers every later Open dialog until
        // the test changes or resets it.
        if (!openPath) return QDialog::Rejected;
        open->selectFile(*openPath);
        return QDialog::Accepted;
    }
    return QDialog::Accepted;
}

std::vector<QString> ModalScript::Texts(const QString& name) const {
    std::vector<QString> texts;
    for (const ShownDialog& d : shown) {
        if (d.name == name) texts.push_back(d.text);
    }
    return texts;
}

// The pointer refers into script.shown, so a further dialog may invalidate it when the vector
// grows.
const ShownDialog* FindShown(const ModalScript& script, const QString& name) {
    for (const ShownDialog& d : script.shown) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

void WizardTest::SetEnv(const std::string& name, const std::string& value) {
    sandbox_.env().set(name, value);
}

void WizardTest::SetUp() {
    sandbox_.isolatePorts();  // a machine without serial ports
    platform::setProgramName(kProgramName);
    app_ = std::make_unique<app::CUpgradeApp>();
    app_->m_langId = 1033;
    app_->m_bUseLangFile = 1;  // the table answers; empty until a test fills it
    app_->m_strWorkDir = app::NativeFromUtf8(root().string() + "/");
    app_->m_strPatchPath = app::NativeFromUtf8(root().string() + "/PATCH.TXT");
}

void WizardTest::TearDown() {
    app_.reset();
    platform::setProgramName("");
}

void WizardTest::UseKeyCatalog() {
    auto store = [&](int section, int count, const char* prefix, int first) {
        for (int i = 0; i < count; ++i) {
            // Numbering starts at first while the index starts at 0: with first 1, index 6 of the
            // message section answers "prjProDlg7".
            app_->StoreCatalogText(app::NativeFromUtf8(prefix + std::to_string(first + i)), section, i);
        }
    };
    for (int i = 0; i < 10; ++i) {
        app_->StoreCatalogText(app::NativeFromUtf8(catalog::kCaptions[i].key), catalog::kSectionMainDialog, i);
    }
    store(catalog::kSectionMainProcess, 18, "UpgradeList", 1);
    store(catalog::kSectionMessage, 7, "prjProDlg", 1);
    // The window's own texts: the key, then the arguments it takes.
    namespace Window = catalog::Window;
    const std::pair<catalog::CatalogEntry, const char*> windowTexts[] = {
        {Window::RecoveryTitle, " %1"},        {Window::RecoveryStatusLine, " %1"}, {Window::RecoverySerialPrompt, ""},
        {Window::RecoverySerialRefused, " %1"}, {Window::PortOpenFailed, " %1 %2"},  {Window::PortNotFound, ""},
        {Window::PortBusy, ""},                {Window::PortAccessDenied, ""},      {Window::NoPortFound, ""},
        {Window::NoPortChosen, ""},            {Window::PortNotSerial, ""},         {Window::PortRefused, " %1"},
    };
    for (const auto& [entry, args] : windowTexts) {
        app_->StoreCatalogText(app::NativeFromUtf8(std::string(entry.key) + args), entry.section, entry.index);
    }
}

void WizardTest::SetCompatibility(const std::string& version) {
    const std::string key = std::string("Software\\Quillon\\Compatibility\\") + kProgramName;
    platform::Hive hive = platform::Hive::currentUser();
    // The delete's result is not checked, so clearing a setting that was never made does not fail
    // the test.
    if (version.empty()) hive.deleteValue(key, "Version");
    else ASSERT_EQ(hive.setString(key, "Version", version), platform::RegStatus::Ok);
}

void WizardTest::MapPort(const std::string& line) { sandbox_.mapPort(line); }

std::unique_ptr<CUpgradeDlg> WizardTest::MakeDialog(TemplateLayout layout) {
    std::unique_ptr<CUpgradeDlg> dlg;
    if (layout == TemplateLayout::Large) dlg = std::make_unique<dialog::CInterfaceUpgradeDlg>(*app_);
    else dlg = std::make_unique<CUpgradeDlg>(*app_);
    // The runner refers to this fixture's script_, so answers queued after the window is made
    // still count, and the window must not outlive the fixture.
    dlg->SetModalRunner([this](QDialog& d) { return script_.Run(d); });
    return dlg;
}

QString ControlText(const CUpgradeDlg& dlg, int id) {
    QWidget* w = dlg.Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    // A null or unlisted kind of widget fails every cast and reads the same as an empty control.
    return {};
}

bool ChoosePort(CUpgradeDlg& dlg, const std::string& port) {
    dlg.OnTimer(dialog::kPortListTimerId);
    auto* combo = qobject_cast<QComboBox*>(dlg.Control(dialog::IDC_PORT_LIST));
    const QString name = QString::fromStdString(port);
    int index = -1;
    for (int i = 0; i < combo->count() && !port.empty(); ++i) {
        // An entry is the bare name or the name followed by " - " and more, so "COM1" matches
        // "COM1 - x" but not "COM11".
        if (combo->itemText(i) == name || combo->itemText(i).startsWith(name + QStringLiteral(" - "))) index = i;
    }
    combo->setCurrentIndex(index);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it is sent
    // by hand, with -1 when nothing matched.
    emit combo->activated(index);
    return index >= 0 || port.empty();
}

}  // namespace wizardtest
