/*
 * Keeps a session's target device and its confirm callback set or cleared together, the callback
 * also owning the port reservation, so a selection that ends without an image leaves neither
 * behind.
 */
#include "upgrade/port_pin.h"

#include <memory>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

void AttachPinnedPort(WizardSession& s, const platform::PinnedPort& pinned) {
    s.m_strPortTarget = pinned.target.device;
    // The check holds the reservation: it lasts as long as the session can run on it.
    auto held = std::make_shared<platform::PinnedPort>(pinned);
    // Copies of this callback share one PinnedPort, so the reservation outlasts the caller's
    // `pinned`.
    s.m_confirmTarget = [held](std::string& why) { return platform::confirmPortTarget(held->target, why); };
}

void UnpinSessionPort(WizardSession& s) {
    s.m_strPortTarget.clear();
    s.m_confirmTarget = nullptr;
}

SelectOutcome PinPortAndSelectFile(WizardSession& s) {
    // Clears an earlier pin first; otherwise an empty or unresolved port name would leave the old
    // device as target.
    UnpinSessionPort(s);
    const std::string port = s.PortName();
    platform::PinnedPort pinned;
    std::string why;
    bool notFound = false;
    if (!port.empty()) {
        if (platform::pinPortForRun(port, pinned, why, &notFound)) {
            AttachPinnedPort(s, pinned);
        } else if (!notFound) {
            s.view.ShowMessage(why, MessageKind::Error);
            return SelectOutcome::Cancelled;
        }
    }
    const SelectOutcome outcome = OnSelectFile(s);
    // Does nothing more when no port was pinned.
    if (outcome != SelectOutcome::Chosen) UnpinSessionPort(s);
    return outcome;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
