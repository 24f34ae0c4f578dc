// The seam between start-up and the wizard dialog.  Start-up constructs the dialog
// through a factory, runs it modally, and afterwards closes its serial channel when
// the channel still has a port handle; that is all it needs of the dialog, so the
// serial classes stay out of the application core.  The wizard dialog implements
// IUpgradeDialog; the programs put it behind the seam (programs/assembly/).
//
// Thread safety: every call is made on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace app {

// Results of DoModal.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int kDoModalFailed = -1;  // the dialog could not be created

// The dialog templates start-up chooses between.
enum class DialogTemplate {
    Compact = 102,  // CUpgradeDlg; the ANSI build always, the Unicode build up to 600 px
    Large = 103,    // CInterfaceUpgradeDlg; the Unicode build above 600 px
};

// The screen height above which the Unicode build shows the large dialog.
inline constexpr int kLargeDialogMinHeightExclusive = 600;

class IUpgradeDialog {
public:
    virtual ~IUpgradeDialog() = default;
    // Runs the dialog modally; IDOK, IDCANCEL, or kDoModalFailed.
    virtual int DoModal() = 0;
    // True while the dialog's serial channel has a port handle (portHandle != 0).
    virtual bool SerialPortOpen() const = 0;
    // The channel's ClosePort.
    virtual void CloseSerialPort() = 0;
};

// What start-up needs from the toolkit; the programs fill it in
// (programs/assembly/), tests give their own.
struct StartupHooks {
    // Constructs the dialog of the template, with no parent window.  Null counts as
    // a dialog that cannot be created.
    std::function<std::unique_ptr<IUpgradeDialog>(DialogTemplate)> makeDialog;
    // The client height of a full-screen window in pixels (the screen height that
    // chooses the Unicode build's dialog).
    std::function<int()> screenHeight;

    // A start on the other build's system: tells the user which program to use, in
    // a message box with `caption` (both UTF-8), before start-up ends.  Null shows
    // nothing (tests, helpers).
    std::function<void(const std::string& caption, const std::string& text)> showWrongSystem;
};

// The exit status of a program that ended on the other build's system.
inline constexpr int kExitWrongSystem = 3;

}  // namespace app
