// Test support for the wizard window: a private folder per test with its own hive,
// runtime folder, port map and an empty system port list; an application object
// whose catalog answers each text with its key (or with nothing); a window of
// either layout whose modal dialogs are answered by the test instead of shown; and
// a wait that runs the event loop until a condition holds.
#pragma once

#include "app/upgrade_app.h"
#include "dialog/qt/wizard_dialog.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wizardtest {

using dialog::CUpgradeDlg;
using dialog::TemplateLayout;

inline constexpr bool kAnsi = flavour::kAnsiBuild;
inline const char* const kProgramName = kAnsi ? "AnsiUpgrade" : "Upgrade";
// The compact layout of the program under test.
inline constexpr TemplateLayout kOwnCompact = kAnsi ? TemplateLayout::CompactAnsi : TemplateLayout::Compact;

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it held.
// Sleeps in the event loop between checks: it never spins.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// What a modal dialog of the window looked like when it was run.
struct ShownDialog {
    QString name;   // objectName: "message", "recoveryQuestion", "recoverySerial", "100" (About), "open"
    QString title;
    QString text;   // a message box's text, a question's label
    QString value;  // the text a question was prefilled with
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool onUiThread = false;
};

// Answers the window's modal dialogs: message boxes with the next queued answer
// (OK or Yes/No), text questions with the next queued input (nullopt: cancelled;
// none queued: the prefilled text), the Open dialog with `openPath` (nullopt:
// cancelled), the About box with OK.  Records every dialog.
class ModalScript {
public:
    int Run(QDialog& dialog);

    std::deque<QMessageBox::StandardButton> answers;  // empty: the first button
    std::deque<std::optional<QString>> inputs;
    std::optional<QString> openPath;
    std::function<void(QDialog&)> inspect;            // called before answering
    std::vector<ShownDialog> shown;

    std::vector<QString> Texts(const QString& name) const;
};

// The window's first modal dialog named `name`, or nullptr.
const ShownDialog* FindShown(const ModalScript& script, const QString& name);

// Each test's own folder and environment.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The catalog answers every text with its key ("DialogTitle", "prjProDlg7").
    void UseKeyCatalog();
    // The program's compatibility setting ("98", "95", ...; "" clears it).
    void SetCompatibility(const std::string& version);
    // Adds a line to the port map ("COM11 = sim:dialog").
    void MapPort(const std::string& line);

    // A window of `layout` (constructed, not shown) answering through script_.
    std::unique_ptr<CUpgradeDlg> MakeDialog(TemplateLayout layout = kOwnCompact);

    const std::filesystem::path& root() const { return sandbox_.root(); }
    // Sets an environment variable until the test ends.
    void SetEnv(const std::string& name, const std::string& value);

    std::unique_ptr<app::CUpgradeApp> app_;
    ModalScript script_;

private:
    test_support::Sandbox sandbox_{"dialog-test"};
};

// The text of the window's control `id` as the user sees it.
QString ControlText(const CUpgradeDlg& dlg, int id);

// Chooses `port` ("" for none) in the window's port drop-down as the technician
// does, the machine's list taken afresh first; false when the list has no such port.
bool ChoosePort(CUpgradeDlg& dlg, const std::string& port);

}  // namespace wizardtest
