// A second start of the wizard brings the running one's window to the front.  The
// running wizard marks its window (a property on the dialog that start-up makes);
// a start that finds the single-instance mutex taken looks for a window carrying
// the mark, restores it if it is minimised and makes it the foreground window (or
// the message box it shows, which is where the user's answer is awaited).  Both
// builds use the same mark, named and scoped as the mutex they share.
//
// Thread safety: user-interface thread only.
#pragma once

#include "flavour/build_flavour.h"

namespace assembly {
inline namespace QUILLON_BUILD_NS {

// While it lives, every dialog window that this thread creates without a parent
// (the wizard; its message boxes and the About box have it as parent) is marked as
// the running wizard's, through a thread's own hook on window creation: the window
// is made inside the dialog code, which knows nothing of this.  The raise takes a
// visible one.
class WizardWindowMark {
public:
    WizardWindowMark();
    ~WizardWindowMark();
    WizardWindowMark(const WizardWindowMark&) = delete;
    WizardWindowMark& operator=(const WizardWindowMark&) = delete;
};

// Brings a window carrying this scope's mark, of any process, to the front; whether
// one was found.
bool RaiseRunningWizard();

}  // namespace QUILLON_BUILD_NS
}  // namespace assembly
