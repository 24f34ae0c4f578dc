#include "cli/run_session.h"

#include "cli/run_ending.h"
#include "cli/sha256.h"
#include "journal/journal_session.h"
#include "upgrade/command_protocol.h"

namespace cli {

std::string ConfigureSession(upgrade::WizardSession& session, const RunContext& c, const Options& o,
                             PortView& view, RunRecord& record) {
    session.m_strWorkDir = c.workDir;
    session.m_strPatchPath = c.patchPath;
    session.m_bRecovery = o.recovery ? 1 : 0;
    const auto runs = std::make_shared<const journal::RunJournal>(journal::RunJournal::DefaultPath());
    std::string serialSource;
    if (o.recovery && !o.serial) {
        // The number of this port's interrupted run comes before any other.
        if (const auto interrupted = runs->LatestOpenRunOn(o.port, session.m_strPortTarget)) {
            session.m_strSerial = interrupted->began.serial;
            serialSource = journal::SerialSource(*interrupted);
            session.m_strSerialSource = "the " + serialSource;
        }
    }
    if (o.recovery && o.serial) session.m_strSerial = *o.serial;
    if (o.serial) session.m_strGivenSerial = *o.serial;
    session.m_bAcceptPlaceholder = o.acceptPlaceholder ? 1 : 0;
    session.m_bVerify = o.verify ? 1 : 0;
    session.m_progressHook = view.LoaderProgress();
    session.m_verifyPassStarting = [&view] {
        view.AddStatusLine(kVerifyPassLine);
        view.VerifyPassStarts();
    };
    // Called on the worker's thread before anything is erased: what it programs.
    session.m_imageRead = [&record, &view, &session](const std::string& bytes) {
        record.image = session.m_strImagePath;
        record.imageSha256 = Sha256Hex(bytes);
        view.ImageRead(session.m_strImagePath, bytes);
    };
    journal::KeepRunJournal(session, runs);
    // The journal's record of a step comes first: a step it could not keep stops the run.
    session.m_runStep = [&view, kept = std::move(session.m_runStep)](upgrade::RunStep step) {
        const bool go = !kept || kept(step);
        if (go) view.StepReached(step);
        return go;
    };
    return serialSource;
}

void RecordEnding(RunRecord& record, const upgrade::WizardSession& session, const Options& o,
                  const std::string& serialSeen) {
    const upgrade::RunOutcome outcome = session.m_lastOutcome;
    if (!o.recovery && !serialSeen.empty()) record.serialBefore = serialSeen;
    if (outcome == upgrade::RunOutcome::Succeeded) record.serialAfter = session.m_strSerial;
    record.erased = session.m_bErased;
    record.verification = VerificationWord(outcome, o.verify);
}

}  // namespace cli
