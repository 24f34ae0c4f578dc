// The port check before anything is sent: the port is pinned to its target for the
// run (resolved once, reserved against a second run, looked over for other programs
// holding it) and opened once and closed, so that a port that cannot be used is
// named with the reason.
//
// Threading: safe on any thread.
#pragma once

#include "cli/run_record.h"
#include "platform/ports/port_target.h"
#include "upgrade/wizard_session.h"

#include <ostream>
#include <string>

namespace cli {

// True when `port` opens; else the reason goes to `err` ("cannot open port COM9: it
// does not exist ...").  `device`, when given, is opened in place of the name: the
// target the name was pinned to.
bool CheckPort(const std::string& port, std::ostream& err, const std::string& device = std::string());

// Pins `port` for one run: resolves it once, takes the run's reservation, refuses a
// port another program holds, and checks that the target opens.  Fills the record's
// device (and USB adapter) from the target.  False with the reason on `err`; nothing
// has been sent then.
bool PinPort(const std::string& port, platform::PinnedPort& pinned, RunRecord& record, std::ostream& err);

// The session opens the pinned target and confirms it before the erase and the
// serial write-back; the session holds the reservation from now on.
void UsePinnedPort(upgrade::WizardSession& session, const platform::PinnedPort& pinned);

}  // namespace cli
