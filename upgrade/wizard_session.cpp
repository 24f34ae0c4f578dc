#include "upgrade/wizard_session.h"

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

namespace {

// `text` with every "%s" replaced by `arg`.
std::string Filled(std::string text, const std::string& arg) {
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + arg.size())) {
        text.replace(at, 2, arg);
    }
    return text;
}

// A completed run and a chosen nothing inform; no answer asks to check and retry;
// every other message is a run's failure.
MessageKind KindOf(const catalog::CatalogEntry& message) {
    namespace Message = catalog::Message;
    const auto is = [&](const catalog::CatalogEntry& e) { return e.section == message.section && e.index == message.index; };
    if (is(Message::Completed) || is(Message::NoImageChosen)) return MessageKind::Information;
    if (is(Message::NoAnswer)) return MessageKind::Warning;
    return MessageKind::Error;
}

}  // namespace

WizardSession::WizardSession(WizardView& v, CatalogLookup c) : view(v), catalog(std::move(c)) {}

WizardSession::~WizardSession() { JoinWorker(); }

void WizardSession::JoinWorker() {
    if (m_pWorkerThread.joinable()) m_pWorkerThread.join();
}

std::string WizardSession::Text(const catalog::CatalogEntry& entry) const {
    return catalog ? catalog(entry.section, entry.index, entry.key) : std::string();
}

void WizardSession::AddStatusText(const std::string& text, bool spaced) {
    view.AddStatusLine(text);
    if (flavour::kAnsiBuild && spaced) view.AddStatusLine(std::string());
}

void WizardSession::AddStatus(const catalog::CatalogEntry& line, const std::string& prefix, bool spaced) {
    AddStatusText(prefix + Text(line), spaced);
}

void WizardSession::ShowMessage(const catalog::CatalogEntry& message) { view.ShowMessage(Text(message), KindOf(message)); }

void WizardSession::AddStatusWith(const catalog::CatalogEntry& line, const std::string& arg) {
    AddStatusText(Filled(Text(line), arg));
}

void WizardSession::ShowMessage(const catalog::CatalogEntry& message, const std::string& arg) {
    view.ShowMessage(Filled(Text(message), arg), KindOf(message));
}

std::string WizardSession::PortName() {
    return m_bWin9x ? view.ComboPortText() : view.EditPortText();
}

int WizardSession::ProgressMaximum() const {
    return flavour::kAnsiBuild ? m_nImageLength : m_nProgressSteps + 3;
}

void WizardSession::OnProgressTick() {
    const int top = m_nProgressSteps + 3;
    if (m_nTick.load() > top) {
        view.StopTimer(kProgressTimerId);
        view.SetProgressPos(top);
    } else {
        view.SetProgressPos(++m_nTick);
    }
}

#ifdef QUILLON_ANSI_BUILD
void WizardSession::SetProgressPos(int pos) noexcept {
    if (m_progressHook) m_progressHook->SetProgressPos(pos);
    else view.SetProgressPos(pos);
}
#endif

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
