// A session pinned to its port's target (platform/ports/port_target.h): every open of the
// identification and of the run uses the device the port name resolved to when the
// interface was identified, and the run asks, before the loader opens and before the
// serial write-back, whether that device still leads to the same interface with no
// other program holding it.  The session keeps the run reservation as long as it is
// pinned.
//
// Threading: call these where the session's fields may be written (the user-interface
// thread, or the identification thread while File is disabled).
#pragma once

#include "platform/ports/port_target.h"
#include "upgrade/image_selection.h"
#include "upgrade/wizard_session.h"

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

// Opens the pinned target from now on and confirms it before the erase and the
// write-back; keeps `pinned`'s reservation until the session is unpinned or goes.
void AttachPinnedPort(WizardSession& session, const platform::PinnedPort& pinned);

// Forgets the target (and releases its reservation): the port name is used again.
void UnpinSessionPort(WizardSession& session);

// File in the windows: pins the port chosen in the window, then identifies the
// interface and lets the user choose the image (OnSelectFile).  A port that another
// run or another program holds is named in a message box and nothing is sent
// (Cancelled); a name that leads nowhere is left to the selection, which says the
// port cannot be opened.  A selection that takes no image unpins the port.
SelectOutcome PinPortAndSelectFile(WizardSession& session);

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
