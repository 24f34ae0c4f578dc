#include "journal/journal_session.h"

#include "journal/sha256.h"

#include <mutex>

namespace journal {
inline namespace QUILLON_BUILD_NS {

namespace {

using upgrade::RunStep;

const char* StateWord(RunStep step) {
    switch (step) {
    case RunStep::Erasing: return "erasing";
    case RunStep::Erased: return "erased";
    case RunStep::Programmed: return "programmed";
    case RunStep::Verified: return "verified";
    case RunStep::SerialWritten: return "serial-written";
    case RunStep::Ended: return "ended";
    }
    return "ended";
}

// What the steps of one session share: the run being recorded and its image's digest.
struct Recorder {
    std::shared_ptr<const RunJournal> journal;
    std::mutex mutex;
    std::string run;  // empty while no run is recorded
    std::string imageSha256;
};

}  // namespace

const char* OutcomeWord(upgrade::RunOutcome outcome) {
    using upgrade::RunOutcome;
    switch (outcome) {
    case RunOutcome::NotRun: return "not-run";
    case RunOutcome::Succeeded: return "succeeded";
    case RunOutcome::ImageRefused: return "image-refused";
    case RunOutcome::ImageNotForModel: return "image-not-for-model";
    case RunOutcome::PatchRefused: return "patch-refused";
    case RunOutcome::NoCommandLink: return "no-command-link";
    case RunOutcome::WrongModel: return "wrong-model";
    case RunOutcome::NoModelAnswer: return "no-model-answer";
    case RunOutcome::NoSerialAnswer: return "no-serial-answer";
    case RunOutcome::LoaderPortFailed: return "loader-unreachable";
    case RunOutcome::LoaderSilent: return "loader-silent";
    case RunOutcome::MassEraseFailed: return "mass-erase-failed";
    case RunOutcome::PasswordFailed: return "password-refused";
    case RunOutcome::PatchFailed: return "patch-failed";
    case RunOutcome::ProgramFailed: return "program-failed";
    case RunOutcome::VerifyFailed: return "verify-failed";
    case RunOutcome::Interrupted: return "interrupted";
    case RunOutcome::SerialNotStored: return "serial-not-stored";
    case RunOutcome::SerialUnreadable: return "serial-unreadable";
    case RunOutcome::TargetChanged: return "target-changed";
    case RunOutcome::NotRecorded: return "not-recorded";
    }
    return "failed";
}

void KeepRunJournal(upgrade::WizardSession& session, std::shared_ptr<const RunJournal> journal) {
    auto recorder = std::make_shared<Recorder>();
    recorder->journal = std::move(journal);
    auto told = std::move(session.m_imageRead);
    session.m_imageRead = [recorder, told](const std::string& bytes) {
        {
            const std::lock_guard lock(recorder->mutex);
            recorder->imageSha256 = Sha256Hex(bytes);
        }
        if (told) told(bytes);
    };
    session.m_runStep = [recorder, &session](RunStep step) {
        const std::lock_guard lock(recorder->mutex);
        if (step == RunStep::Erasing) recorder->run = NewRunId();
        if (recorder->run.empty()) return true;  // this run recorded nothing: nothing to add
        Record r;
        r.run = recorder->run;
        r.time = LocalTimeNow();
        r.state = StateWord(step);
        r.version = ProgramVersion();
        r.port = session.PortName();
        r.target = session.m_strPortTarget.empty() ? r.port : session.m_strPortTarget;
        if (!session.m_bRecovery.load()) r.model = session.view.KindText();
        r.serial = session.m_strSerial;
        r.image = session.m_strImagePath;
        r.imageSha256 = recorder->imageSha256;
        if (step == RunStep::Ended) {
            r.status = OutcomeWord(session.m_lastOutcome);
            r.erased = session.m_bErased;
            recorder->run.clear();
        }
        std::string reason;
        if (recorder->journal->Append(r, reason)) return true;
        if (step == RunStep::Erasing) {
            session.m_strFailure = reason;
            recorder->run.clear();
        }
        return false;
    };
}

}  // namespace QUILLON_BUILD_NS
}  // namespace journal
