#include "cli/exit_status.h"

namespace cli {

ExitStatus ExitStatusFor(upgrade::RunOutcome outcome) {
    using upgrade::RunOutcome;
    switch (outcome) {
    case RunOutcome::Succeeded: return kExitSuccess;
    case RunOutcome::NotRun:
    case RunOutcome::NoCommandLink: return kExitPortUnavailable;
    case RunOutcome::ImageRefused:
    case RunOutcome::PatchRefused: return kExitImageRefused;
    case RunOutcome::ImageNotForModel: return kExitWrongModel;
    case RunOutcome::LoaderSilent: return kExitLoaderPort;
    case RunOutcome::VerifyFailed: return kExitVerify;
    case RunOutcome::Interrupted: return kExitInterrupted;
    case RunOutcome::SerialNotStored: return kExitSerialNotStored;
    case RunOutcome::WrongModel: return kExitWrongModel;
    case RunOutcome::NoModelAnswer: return kExitNoModelAnswer;
    case RunOutcome::NoSerialAnswer: return kExitNoSerialAnswer;
    case RunOutcome::LoaderPortFailed: return kExitLoaderPort;
    case RunOutcome::MassEraseFailed: return kExitMassErase;
    case RunOutcome::PasswordFailed: return kExitPassword;
    case RunOutcome::PatchFailed: return kExitPatch;
    case RunOutcome::ProgramFailed: return kExitProgram;
    case RunOutcome::SerialUnreadable: return kExitNoSerialAnswer;
    case RunOutcome::TargetChanged: return kExitPortUnavailable;
    case RunOutcome::NotRecorded: return kExitNotRecorded;
    }
    return kExitProgram;
}

const char* ResultWord(ExitStatus status) {
    switch (status) {
    case kExitSuccess: return "succeeded";
    case kExitUsage: return "usage-error";
    case kExitPortUnavailable: return "port-unavailable";
    case kExitNoModelAnswer: return "no-model-answer";
    case kExitNoSerialAnswer: return "no-serial-answer";
    case kExitWrongModel: return "wrong-model";
    case kExitImageRefused: return "image-refused";
    case kExitLoaderPort: return "loader-unreachable";
    case kExitMassErase: return "mass-erase-failed";
    case kExitPassword: return "password-refused";
    case kExitPatch: return "patch-failed";
    case kExitProgram: return "program-failed";
    case kExitSerialNotStored: return "serial-not-stored";
    case kExitVerify: return "verify-failed";
    case kExitInterrupted: return "interrupted";
    case kExitSomeFailed: return "some-failed";
    case kExitNotRecorded: return "not-recorded";
    }
    return "failed";
}

}  // namespace cli
