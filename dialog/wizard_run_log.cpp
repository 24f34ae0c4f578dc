#include "dialog/wizard_run_log.h"

#include "journal/journal_session.h"
#include "journal/json_line.h"
#include "journal/run_journal.h"
#include "journal/run_log.h"
#include "platform/system/console.h"
#include "upgrade/upgrade_worker.h"

#include <ctime>
#include <optional>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

std::optional<std::string> Given(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The verify pass as the command line's log words it.
const char* Verification(const upgrade::WizardSession& s) {
    using upgrade::RunOutcome;
    if (!s.m_bVerify) return "skipped";
    switch (s.m_lastOutcome) {
    case RunOutcome::Succeeded:
    case RunOutcome::SerialNotStored: return "passed";  // the serial write comes after it
    case RunOutcome::VerifyFailed: return "failed";
    default: return "not-reached";
    }
}

}  // namespace

std::string WizardRunLogLine(const upgrade::WizardSession& s, const WizardRunFacts& facts) {
    const bool succeeded = s.m_lastOutcome == upgrade::RunOutcome::Succeeded;
    journal::JsonLine line;
    line.Add("time", journal::UtcIsoTime(facts.started))
        .Add("host", platform::hostName())
        .Add("version", journal::ProgramVersion())
        .Add("program", "wizard")
        .Add("port", facts.port)
        .Add("device", Given(s.m_strPortTarget))
        .Add("usb", std::optional<std::string>())
        .Add("model", Given(facts.model))
        .Add("serial_before", Given(s.m_strSerial))
        .Add("serial_after", succeeded ? Given(s.m_strSerial) : std::nullopt)
        .Add("image", Given(s.m_strImagePath))
        .Add("image_sha256", Given(facts.imageSha256))
        .Add("result", journal::OutcomeWord(s.m_lastOutcome))
        .Add("exit_status", std::optional<std::string>())
        .AddBool("erased", s.m_bErased)
        .AddSeconds("duration_s", facts.seconds)
        .Add("verification", Verification(s));
    return line.Text();
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
