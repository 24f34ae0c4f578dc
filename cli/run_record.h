// What the run log and the --json output record of one interface's run: when, where,
// which unit, which image, and how it ended.  The fields are documented in
// docs/cli.md; their names are the log's contract with the scripts that read it.
//
// Threading: value types and pure functions; HostName and UtcIsoTime are safe on any
// thread.
#pragma once

#include "cli/exit_status.h"
#include "journal/run_log.h"
#include "platform/ports/port_target.h"

#include <chrono>
#include <optional>
#include <string>

namespace cli {

struct RunRecord {
    std::chrono::system_clock::time_point started;
    std::string port;                      // as named on the command line
    std::optional<std::string> device;     // the device path it resolved to
    std::optional<std::string> usb;        // a USB adapter's description (driver, ids, product, serial)
    std::optional<std::string> model;      // as the interface answered, when identified
    std::optional<std::string> serialBefore;  // read before the upgrade
    std::optional<std::string> serialAfter;   // read back after the write, when it matched
    std::optional<std::string> image;
    std::optional<std::string> imageSha256;
    ExitStatus status = kExitSuccess;
    bool erased = false;
    double seconds = 0;
    std::string verification = "not-reached";  // passed, failed, skipped, not-reached
};

// Fills in the device path a port's name resolves to and, for a USB adapter among the
// machine's ports, the system's description of it (driver, USB ids and strings).
void DescribePort(RunRecord& record);
// The same from the target the run was pinned to: what the run opened, not what the
// name may mean by the time the record is written.
void DescribePort(RunRecord& record, const platform::PortTarget& target);

// The record as one JSON object (no line end), with the host and program version.
std::string RecordJson(const RunRecord& record);

// "2026-12-14T13:47:05Z": the run log's time, as the wizard's log writes it.
using journal::UtcIsoTime;
std::string HostName();

// How the verify pass went, from how the run ended and whether it was asked for.
std::string VerificationWord(upgrade::RunOutcome outcome, bool verifyAsked);

}  // namespace cli
