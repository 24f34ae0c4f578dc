// The endings of quillon-upgrade's runs (see run_ending.h).
#include "cli/run_ending.h"

#include "platform/system/command_quoting.h"
#include "upgrade/command_protocol.h"

#include "upgrade/upgrade_worker.h"

namespace cli {

const char* const kNoAnswerHint =
    "check the cable and that the interface is powered; for an interface whose firmware no "
    "longer runs, use --recovery";
const char* const kVerifyPassLine = "Verifying the flash against the image...";


std::string Quoted(const std::string& arg) { return platform::quotedForCommandLine(arg); }

// The command that puts a serial number back: recovery programs the image again and
// writes the number.
std::string RestoreCommand(const Options& o, const std::string& serial) {
    std::string c = "quillon-upgrade --recovery --serial " + Quoted(serial) + " --port " +
                    Quoted(o.port) + " --image " + Quoted(o.image);
    if (o.workDir) c += " --work-dir " + Quoted(*o.workDir);
    return c;
}

Options OptionsOnPinnedPort(const Options& o, const upgrade::WizardSession& s) {
    Options pinned = o;
    if (!s.m_strPortTarget.empty()) pinned.port = s.m_strPortTarget;
    return pinned;
}

std::string ErasedEnding(const Options& o, const std::string& serial) {
    return "The interface is erased and does not start until it is programmed again. Its "
           "serial number is " + serial + "; restore it with:\n  " + RestoreCommand(o, serial) + "\n";
}

// What a run's ending means for the interface, worded for a terminal.
void ReportEnding(const Options& named, const upgrade::WizardSession& s, upgrade::RunOutcome outcome,
                  bool interrupted, std::ostream& out, std::ostream& err) {
    using upgrade::RunOutcome;
    // A restore command names the device the run was pinned to: the port name may
    // reach another interface by now.
    const Options o = OptionsOnPinnedPort(named, s);
    const std::string& serial = s.m_strSerial;
    const char* what = nullptr;
    switch (outcome) {
    case RunOutcome::Succeeded:
        out << "Serial number " << serial << " written back to " << named.port << " and read back\n";
        if (!s.m_strSerialSource.empty() && s.m_strSerialSource != "read from the interface") {
            out << "The serial number written is " << s.m_strSerialSource << ".\n";
        }
        if (interrupted) out << "The signal came after programming; the upgrade was completed.\n";
        return;
    case RunOutcome::NoModelAnswer:
    case RunOutcome::NoSerialAnswer:
        err << "quillon-upgrade: the interface stopped answering: " << kNoAnswerHint << "\n";
        break;
    case RunOutcome::ImageRefused:
        err << "quillon-upgrade: image " << o.image << " is refused: " << s.m_strFailure << "\n";
        break;
    case RunOutcome::ImageNotForModel:
        err << "quillon-upgrade: the image " << o.image << " is not for the interface (its images are named "
            << s.m_strFailure << ")\n";
        break;
    case RunOutcome::PatchRefused:
        err << "quillon-upgrade: the loader patch is refused: " << s.m_strFailure << "\n";
        break;
    case RunOutcome::LoaderPortFailed:
        err << "quillon-upgrade: the port " << named.port << " could not be opened for the loader"
            << (s.m_strFailure.empty() ? std::string() : ": " + s.m_strFailure) << "\n";
        break;
    case RunOutcome::LoaderSilent:
        err << "quillon-upgrade: the bootstrap loader does not answer; the interface's firmware was "
               "restarted\n";
        break;
    case RunOutcome::SerialNotStored:
        err << "quillon-upgrade: the new firmware is programmed, but the serial number " << serial
            << " did not read back after writing it"
            << (s.m_strFailure.empty() ? std::string() : " (" + s.m_strFailure + ")")
            << ". Write it with:\n  " << RestoreCommand(o, serial) << "\n";
        return;
    case RunOutcome::SerialUnreadable:
        if (o.recovery) {
            err << "quillon-upgrade: recovery needs the interface's serial number, and the run journal holds "
                   "no interrupted run on " << named.port
                << ". Give the number on the interface's label with --serial N, or let it carry the "
                   "placeholder " << upgrade::kDefaultSerial << " with --placeholder-serial\n";
            break;
        }
        err << "quillon-upgrade: the interface's serial number could not be read: " << s.m_strFailure
            << ". Give the number on the interface's label with --serial N, or let it carry the "
               "placeholder "
            << upgrade::kDefaultSerial << " with --placeholder-serial\n";
        break;
    case RunOutcome::TargetChanged:
        err << "quillon-upgrade: the port " << named.port << " no longer reaches the interface this run "
            << "identified: " << s.m_strFailure << "\n";
        break;
    case RunOutcome::NotRecorded:
        err << "quillon-upgrade: the run journal could not be written: " << s.m_strFailure << "\n";
        break;
    case RunOutcome::MassEraseFailed: what = "erasing the flash memory failed"; break;
    case RunOutcome::PasswordFailed: what = "the loader refused the password"; break;
    case RunOutcome::PatchFailed: what = "the loader patch could not be loaded"; break;
    case RunOutcome::ProgramFailed: what = "programming the image failed"; break;
    case RunOutcome::VerifyFailed: what = nullptr; break;
    case RunOutcome::Interrupted:
        what = s.m_bErased ? "stopped by a signal at a block boundary"
                           : "stopped by a signal before anything was erased";
        break;
    default: break;
    }
    if (outcome == RunOutcome::VerifyFailed) {
        err << "quillon-upgrade: verification failed: " << s.m_strFailure << "\n";
    } else if (what) {
        err << "quillon-upgrade: " << what << "\n";
    }
    if (s.m_bErased) {
        err << ErasedEnding(o, serial);
    } else {
        err << "Nothing was erased: the interface keeps its firmware"
            << (serial.empty() ? std::string() : " and its serial number " + serial) << ".\n";
    }
}

ExitStatus ReportIdentificationFailure(upgrade::SelectOutcome outcome, const std::string& port,
                                       const std::string& refusal, std::ostream& err) {
    const char* const kNothingErased = "Nothing was erased: the interface keeps its firmware and serial number.\n";
    switch (outcome) {
    case upgrade::SelectOutcome::Chosen:
        break;
    case upgrade::SelectOutcome::PortFailed:
        err << "quillon-upgrade: port " << port << " could not be opened for commands\n" << kNothingErased;
        return kExitPortUnavailable;
    case upgrade::SelectOutcome::NoAnswer:
        err << "quillon-upgrade: the interface on " << port << " does not answer: " << kNoAnswerHint
            << "\n" << kNothingErased;
        return kExitNoModelAnswer;
    case upgrade::SelectOutcome::UnknownModel:
        err << "quillon-upgrade: the interface on " << port
            << " is not a model this program knows (it answered no Quillon Tenor, Tenor 2 "
               "Logger or Forte)\n" << kNothingErased;
        return kExitWrongModel;
    case upgrade::SelectOutcome::Cancelled:
    case upgrade::SelectOutcome::NotForModel:
        err << "quillon-upgrade: " << refusal << "\n" << kNothingErased;
        return kExitWrongModel;
    }
    return kExitSuccess;
}

}  // namespace cli
