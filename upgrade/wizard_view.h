// The narrow interface through which the image selection and the upgrade worker
// reach the wizard's window: status lines, the progress bar, buttons, field texts,
// message boxes, the file dialog and the two timers.
//
// Threading: the worker calls it from its own thread.  An implementation carries
// each call out on the user-interface thread, in order, and returns when it is done
// (the Qt dialog queues a blocking call; a terminal view prints at once).  Message
// boxes are modal to the window and block only the calling thread.
//
// Text is the program's narrow text: UTF-8 in the Unicode program, the ANSI code
// page in the ANSI program; the view converts it for display.
#pragma once

#include "flavour/build_flavour.h"

#include <optional>
#include <string>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

enum class Button { File, Upgrade, Exit };

// Timers of the window.
inline constexpr int kProgressTimerId = 100;
inline constexpr int kCloseTimerId = 200;
inline constexpr unsigned kTimerPeriodMs = 1000;

// How a message box looks: its icon.  The procedure knows what each message means, so
// the window need not guess it from the words.
enum class MessageKind { Information, Warning, Error };

class WizardView {
public:
    virtual ~WizardView() = default;

    virtual void ClearStatusList() = 0;
    virtual void AddStatusLine(const std::string& text) = 0;

    virtual void SetProgressRange(int maximum) = 0;  // from 0
    virtual void SetProgressPos(int position) = 0;

    virtual void EnableButton(Button button, bool enabled) = 0;

    // The interface-kind field (1009), the serial-number field (1003), the file-name
    // field (1015).
    virtual std::string KindText() = 0;
    virtual void SetKindText(const std::string& text) = 0;
    virtual void SetSerialText(const std::string& text) = 0;
    virtual void SetFileNameText(const std::string& text) = 0;

    // The port edit field (1012) and the port list (1016).
    virtual std::string EditPortText() = 0;
    virtual std::string ComboPortText() = 0;

    // A message box with the caption "Quillon Upgrade Wizard" and an OK button.
    virtual void ShowMessage(const std::string& text, MessageKind kind) = 0;

    // The Open dialog: starts in `folder`, offers files matching `pattern` under the
    // filter label "MyType Files (*.mbl)".  The full path chosen, or nothing when the
    // user leaves it any other way.
    virtual std::optional<std::string> ChooseImageFile(const std::string& folder,
                                                       const std::string& pattern) = 0;

    virtual void StartTimer(int id, unsigned periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    // The window handle handed to OpenPort as its owner (kept, never used).
    virtual void* OwnerWindow() = 0;
};

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
