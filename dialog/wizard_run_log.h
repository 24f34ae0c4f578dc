// The wizard's line in the run log (journal/run_log.h): one JSON object per run, with
// the fields of the command line's --log lines (docs/cli.md), "program": "wizard",
// and null for the exit status, which only the command line has.
//
// Threading: pure functions; read the session once its worker is done with a field.
#pragma once

#include "upgrade/wizard_session.h"

#include <chrono>
#include <string>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

struct WizardRunFacts {
    std::chrono::system_clock::time_point started;
    double seconds = 0;
    std::string port;         // as chosen
    std::string model;        // as the interface answered; "" in recovery
    std::string imageSha256;  // of the bytes the run read; "" when it read none
};

std::string WizardRunLogLine(const upgrade::WizardSession& session, const WizardRunFacts& facts);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
