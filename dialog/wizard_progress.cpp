// The window's view of the loader's passes: each pass named in the status list as it
// starts (erasing, programming, verifying), the bar and its text following the bytes
// the loader has sent (shown on the progress timer's tick in the Unicode program, on
// each of the loader's reports in the ANSI program, whose bar has no timer), the
// technician's verify setting, and "Asking the interface..." while File asks it.
#include "dialog/wizard_presenter.h"

#include "platform/registry/registry.h"
#include "platform/system/clock.h"
#include "upgrade/upgrade_worker.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

// The per-user value that skips the wizard's verify pass, as --no-verify does for the
// command line: "0" (or the number 0) under the program's registry key.
constexpr const char* kVerifyValue = "Verify";

}  // namespace

void WizardPresenter::LoaderProgress::SetProgressPos(int charsRead) noexcept {
    m_presenter.m_meter.CharsRead(charsRead);
    if constexpr (flavour::kAnsiBuild) {
        try {
            m_presenter.m_widgets.RunOnWindowThread([this] { m_presenter.ShowTransfer(); });
        } catch (...) {
            // The bar misses one report; the next one shows it.
        }
    }
}

void WizardPresenter::WatchLoaderPasses() {
    // The steps reach OnRunStep through FollowRunSteps.
    m_session.m_programPassStarting = [this] { OnPassStarting(0); };
    m_session.m_verifyPassStarting = [this] { OnPassStarting(1); };
    m_session.m_progressHook = &m_loaderProgress;
}

void WizardPresenter::OnRunStep(upgrade::RunStep step) {
    if (step == upgrade::RunStep::Erasing) {
        ShowPassLine(catalog::Window::ErasingPass);
    } else if (step == upgrade::RunStep::Verified || (step == upgrade::RunStep::Programmed && !m_session.m_bVerify)) {
        // The last pass is done: shown at once, the tick may be a second away.
        m_widgets.RunOnWindowThread([this] { ShowTransfer(true); });
    } else if (step == upgrade::RunStep::Ended) {
        m_meter.End();
        const bool succeeded = m_session.m_lastOutcome == upgrade::RunOutcome::Succeeded;
        m_widgets.RunOnWindowThread([this, succeeded] {
            // A finished run says so in full; a failed one leaves no figures behind.
            m_widgets.SetBarText(succeeded && !m_strProgressFormat.empty() ? ProgressText(m_strProgressFormat,
                                                          m_meter.At(platform::clock().tickCountMs(), true))
                                           : std::string());
        });
    }
}

void WizardPresenter::OnPassStarting(int pass) {
    ShowPassLine(pass == 0 ? catalog::Window::ProgrammingPass : catalog::Window::VerifyingPass);
    m_meter.StartPass(pass, platform::clock().tickCountMs());
    if constexpr (flavour::kAnsiBuild) m_widgets.RunOnWindowThread([this] { ShowTransfer(); });
}

// A catalog without the text (an older Upgrade.reg) shows no line.
void WizardPresenter::ShowPassLine(const catalog::CatalogEntry& entry) {
    const std::string text = WindowText(entry);
    if (!text.empty()) m_session.AddStatusText(text);
}

void WizardPresenter::ShowTransfer(bool finished) {
    const TransferState state = m_meter.At(platform::clock().tickCountMs(), finished);
    const long long top = m_nBarTop.load();
    m_widgets.SetBarPos(static_cast<int>(top * state.permille / 1000));
    if (!m_strProgressFormat.empty()) m_widgets.SetBarText(ProgressText(m_strProgressFormat, state));
}

bool WizardPresenter::VerifySetting() const {
    platform::RegValue value;
    if (platform::regQueryValue(platform::RegRoot::CurrentUser, m_app.RegistryBaseKey(), kVerifyValue, &value) !=
        platform::RegStatus::Ok) {
        return true;
    }
    if (platform::isStringType(value.type)) {
        const std::size_t first = value.data.find_first_not_of(" \t");
        const std::size_t last = value.data.find_last_not_of(" \t");
        return first == std::string::npos || value.data.substr(first, last - first + 1) != "0";
    }
    if (value.type == platform::kRegDword) return value.data.find_first_not_of('\0') != std::string::npos;
    return true;
}

void WizardPresenter::ShowAskingLine() {
    RemoveAskingLine();
    const std::string text = WindowText(catalog::Window::AskingInterface);
    if (text.empty()) return;
    m_nAskingLine = m_widgets.LineCount();
    m_widgets.InsertLine(-1, text);
}

void WizardPresenter::RemoveAskingLine() {
    if (m_nAskingLine >= 0 && m_nAskingLine < m_widgets.LineCount()) m_widgets.RemoveLine(m_nAskingLine);
    m_nAskingLine = -1;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
