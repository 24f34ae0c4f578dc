// The wizard window's logic: start-up, the window menu's commands, the timers, the
// refusal to end while busy, File's identification, Upgrade, Interface Recovery and
// the window's texts.  The view operations the procedure uses are at the end.
#include "dialog/wizard_presenter.h"

#include "app/os_family.h"
#include "dialog/port_discovery.h"
#include "dialog/wizard_run_log.h"
#include "journal/journal_session.h"
#include "journal/run_log.h"
#include "journal/sha256.h"
#include "platform/comm/comm.h"
#include "platform/comm/port_permission_advice.h"
#include "platform/ports/ports.h"
#include "platform/system/system.h"
#include "upgrade/command_protocol.h"
#include "upgrade/port_pin.h"
#include "upgrade/upgrade_worker.h"

#include <algorithm>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

std::string NarrowFromNative(const app::NativeString& text) {
    if constexpr (flavour::kAnsiBuild) return app::AnsiFromNative(text);
    else return app::Utf8FromNative(text);
}

std::string Trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& args) {
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const std::size_t number = next >= '1' && next <= '9' ? static_cast<std::size_t>(next - '0') : 0;
        if (text[i] == '%' && number >= 1 && number <= args.size()) {
            filled += args[number - 1];
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

std::string ImageLine(const std::string& imagePath, std::string_view bytes) {
    return platform::fileNameOf(imagePath) + "  SHA-256 " + journal::Sha256Hex(bytes);
}

WizardPresenter::WizardPresenter(WizardWidgets& widgets, app::CUpgradeApp& app)
    : m_widgets(widgets),
      m_app(app),
      m_listPorts([] { return platform::listSerialPorts(); }),
      m_session(*this, [&app](int section, int index, const char* key) {
          return NarrowFromNative(app.GetCatalogText(app.m_langId, key, section, index));
      }) {
    m_session.m_strWorkDir = NarrowFromNative(app.m_strWorkDir);
    // A run names the image it writes, with its SHA-256, before anything is erased,
    // so that the list shows which file went into the interface.
    m_session.m_imageRead = [this](const std::string& bytes) {
        m_session.AddStatusText(ImageLine(m_session.m_strImagePath, bytes));
        m_meter.Begin(bytes, m_session.m_bVerify ? 2 : 1);
        m_strRunImageSha256 = journal::Sha256Hex(bytes);  // for the run log's line
    };
    m_journal = std::make_shared<const journal::RunJournal>(journal::RunJournal::DefaultPath());
    journal::KeepRunJournal(m_session, m_journal);
    WatchLoaderPasses();
    m_strRunLogPath = journal::DefaultRunLogPath();
    FollowRunSteps();
}

void WizardPresenter::FollowRunSteps() {
    // The journal records each step first, and its answer stands: a step it could
    // not keep stops the run (before the erase), and no pass is named for it.
    m_session.m_runStep = [this, journalStep = std::move(m_session.m_runStep)](upgrade::RunStep step) {
        const bool recorded = !journalStep || journalStep(step);
        if (recorded) OnRunStep(step);  // the passes and the bar (wizard_progress.cpp)
        TrackRunPhase(step, recorded);  // where the run stands, for closing; its log line
        // Once the run's record is written, the window learns how the run ended.
        if (step == upgrade::RunStep::Ended) m_widgets.RunOnWindowThread([this] { OnRunEnded(); });
        return recorded;
    };
}

// The window joins the threads before it goes (it alone can answer their calls).
WizardPresenter::~WizardPresenter() {
    if (m_identifyThread.joinable()) m_identifyThread.join();
}

// ---- Start-up -----------------------------------------------------------------

void WizardPresenter::OnInitDialog() {
    m_session.m_strPatchPath = NarrowFromNative(m_app.m_strPatchPath);
    LoadCaptions(m_app.m_langId);

    const app::OsFamilyProbe probe = app::ProbeOsFamily();
    m_session.m_bWin9x = probe.bWin9x;
    // Every way chooses from the drop-down of the machine's ports: the NT family's
    // with the discovery's port chosen, the Windows 98/ME way with none.  Without a
    // known system none is chosen and Upgrade stays enabled.
    m_widgets.ShowPortList();
    m_bChooseDefaultPort = probe.success && !m_session.m_bWin9x;
    FillPortChoice();
    m_widgets.StartWindowTimer(kPortListTimerId, kPortListPeriodMs);
    if (probe.success) {
        // Enabled again once an image has been chosen.
        m_widgets.SetButtonEnabled(upgrade::Button::Upgrade, false);
    }
    ShowInterruptedRun();
}

void WizardPresenter::LoadCaptions(uint32_t langId) {
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        m_captions[i] = m_app.GetCatalogText(langId, catalog::kCaptions[i]);
    }
    ApplyCaptions();
}

void WizardPresenter::ApplyCaptions() {
    // Unconditionally: a text the catalog lacks empties its control.
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        m_widgets.SetCaption(static_cast<int>(i), NarrowFromNative(m_captions[i]));
    }
}

// ---- Window menu ----------------------------------------------------------------

bool WizardPresenter::OnSysCommand(unsigned nID) {
    // Help has no action of its own and gets no default processing either.
    if (nID == kCommandHelp) return true;
    switch (nID & 0xFFFF) {
    case kCommandAbout: m_widgets.RunAbout(); return true;
    case kCommandRecovery: OnRecovery(); return true;
    case kCommandCopy: OnCopy(); return true;
    default: break;
    }
    // Close asks OnCancel (refused while busy); the rest is the system's.
    if ((nID & 0xFFF0) == kCommandClose) {
        OnCancel();
        return true;
    }
    return false;
}

void WizardPresenter::OnContextMenu(std::optional<ScreenPoint> at) { m_widgets.PopUpWindowMenu(at); }

// ---- Timers -------------------------------------------------------------------------

void WizardPresenter::OnTimer(int id) {
    if (id == upgrade::kProgressTimerId) {
        // During a run's passes the tick shows what the loader has sent.
        if (m_meter.Active()) ShowTransfer();
        else m_session.OnProgressTick();
    } else if (id == upgrade::kCloseTimerId) {
        m_widgets.StopWindowTimer(upgrade::kCloseTimerId);
        m_bCloseTimer = false;
        // Past OnOK on purpose: the busy flag is still set after a successful run.
        m_widgets.EndWindow(app::IDOK);
    } else if (id == kPortListTimerId) {
        RefreshPortChoice();
    }
}

std::atomic<bool>* WizardPresenter::TimerFlag(int id) {
    if (id == upgrade::kProgressTimerId) return &m_bProgressTimer;
    if (id == upgrade::kCloseTimerId) return &m_bCloseTimer;
    return nullptr;
}

bool WizardPresenter::TimerActive(int id) const {
    if (id == upgrade::kProgressTimerId) return m_bProgressTimer.load();
    if (id == upgrade::kCloseTimerId) return m_bCloseTimer.load();
    return false;
}

// ---- Ending -----------------------------------------------------------------------

bool WizardPresenter::MayEnd() const { return !m_session.m_bBusy.load() && !m_bIdentifying.load(); }

// Refused while an upgrade or an identification runs, saying why; asked first with
// an image chosen (close_request.h).
void WizardPresenter::OnOK() { RequestClose(app::IDOK); }

void WizardPresenter::OnCancel() { RequestClose(app::IDCANCEL); }

// ---- Upgrade ------------------------------------------------------------------------

void WizardPresenter::OnUpgrade() {
    // The last run's worker may still owe the window a call after it enabled Upgrade
    // (it enables Exit next), and the upgrade first joins that worker: it is waited
    // for here while its calls are carried out.
    const bool afterRun = m_bRunStarted;
    m_widgets.JoinServingCalls(m_session.m_pWorkerThread);
    // A click that came as the last run ended, and its end gave up the image, starts
    // nothing.
    if (afterRun && !m_widgets.ButtonEnabled(upgrade::Button::Upgrade)) return;
    // The image is the run's from now on.
    m_bRunStarted = true;
    m_widgets.SetButtonEnabled(upgrade::Button::File, false);
    m_session.m_bVerify = VerifySetting() ? 1 : 0;
    m_strProgressFormat = WindowText(catalog::Window::ProgressText);
    m_widgets.SetBarText(std::string());
    BeginRunRecord();
    upgrade::OnUpgrade(m_session);
    // No worker could be started: no run to follow, and the window is left as its
    // last run left it.
    if (!m_session.m_bBusy.load()) m_runPhase = RunPhase::None;
    if (!m_session.m_pWorkerThread.joinable()) OnRunEnded();
    SyncPortControls();
}

// ---- File ---------------------------------------------------------------------------

void WizardPresenter::OnSelectFile() {
    if (m_bIdentifying.load()) return;
    m_bIdentifying = true;
    m_bUpgradeWasEnabled = m_widgets.ButtonEnabled(upgrade::Button::Upgrade);
    m_widgets.SetButtonEnabled(upgrade::Button::File, false);
    m_widgets.SetButtonEnabled(upgrade::Button::Upgrade, false);
    SyncPortControls();
    m_widgets.SetBusyCursor(true);
    if (!m_session.m_bRecovery.load()) ShowAskingLine();
    // Read here, before the thread starts; the port controls stay disabled until
    // the identification ends, so the selection reads the same name.
    m_strIdentifyPort = m_session.PortName();
    m_identifyThread = std::thread([this] {
        // The port is pinned here: the run that follows opens what was identified.
        const upgrade::SelectOutcome outcome = upgrade::PinPortAndSelectFile(m_session);
        // Its last act: lost with the window, should it go first (it joins this
        // thread before it goes).
        m_widgets.PostIdentified(outcome);
    });
}

void WizardPresenter::OnIdentificationDone(upgrade::SelectOutcome outcome) {
    // The thread has nothing left to do but end.
    if (m_identifyThread.joinable()) m_identifyThread.join();
    m_bIdentifying = false;
    m_widgets.SetBusyCursor(false);
    RemoveAskingLine();
    // A chosen image has enabled Upgrade and disabled File for good; otherwise File
    // may be tried again.
    if (outcome != upgrade::SelectOutcome::Chosen) {
        m_widgets.SetButtonEnabled(upgrade::Button::File, true);
        m_widgets.SetButtonEnabled(upgrade::Button::Upgrade, m_bUpgradeWasEnabled);
    }
    // File stays available until Upgrade starts: choosing again replaces the image
    // and the model, and a File that takes no image leaves none.
    if (outcome == upgrade::SelectOutcome::Chosen) {
        m_bImageHeld = true;
        m_strImagePort = m_strIdentifyPort;
        m_widgets.SetButtonEnabled(upgrade::Button::File, true);
    } else if (m_bImageHeld) {
        ReturnToBeforeFile();
    }
    SyncPortControls();
    if (outcome == upgrade::SelectOutcome::PortFailed) ShowPortFailure(m_strIdentifyPort);
}

void WizardPresenter::ShowPortFailure(const std::string& port) {
    if (port.empty()) {
        // The ANSI program's list starts with no port chosen.
        m_widgets.ShowBox(MessageKind::Warning, WindowText(m_session.m_bWin9x ? catalog::Window::NoPortChosen
                                                                               : catalog::Window::NoPortFound));
        return;
    }
    // The selection does not say why; the port layer does, asked once more.
    platform::CommFailure failure;
    if (auto device = platform::openCommDevice(port, &failure)) {
        device->close();
        failure = {};
    }
    m_widgets.ShowBox(MessageKind::Warning,
                      WindowText(catalog::Window::PortOpenFailed, {port, PortFailureReason(port, failure)}));
}

// The port layer says which kind of failure it was; the window words it in its own
// language (the layer's own words are English).
std::string WizardPresenter::PortFailureReason(const std::string& port, const platform::CommFailure& failure) const {
    switch (failure.kind) {
    case platform::CommErrorKind::NotFound: return WindowText(catalog::Window::PortNotFound);
    case platform::CommErrorKind::Busy: return WindowText(catalog::Window::PortBusy);
    case platform::CommErrorKind::NotSerial: return WindowText(catalog::Window::PortNotSerial);
    case platform::CommErrorKind::AccessDenied: {
        // What the system's facts advise (Linux: the group that gives access), in
        // the catalog's sentences.
        const platform::PortPermissionWords words{
            WindowText(catalog::Window::PortAdviceYours),     WindowText(catalog::Window::PortAdviceMode),
            WindowText(catalog::Window::PortAdviceLogin),     WindowText(catalog::Window::PortAdviceNewLogin),
            WindowText(catalog::Window::PortAdviceNamelessGroup), WindowText(catalog::Window::PortAdviceJoinGroup),
            WindowText(catalog::Window::PortAdviceOwnerOnly),
        };
        const std::string advice = platform::portPermissionAdviceFor(platform::resolvePortName(port), words);
        const std::string denied = WindowText(catalog::Window::PortAccessDenied);
        return advice.empty() ? denied : denied + "\n" + advice;
    }
    default: return WindowText(catalog::Window::PortRefused, {std::to_string(failure.sysError)});
    }
}

void WizardPresenter::SyncPortControls() {
    m_widgets.SetPortControlsEnabled(!m_bIdentifying.load() && m_session.m_bBusy.load() == 0);
}

// ---- Interface Recovery ---------------------------------------------------------------

void WizardPresenter::OnRecovery() {
    if (!m_widgets.AskYesNo(Question::Recovery, WindowText(catalog::Message::RecoveryQuestion))) return;
    // Recovery writes the serial number the technician states; without one it stays
    // as it was.  Once on, it stays on until the window ends.
    if (!AskRecoverySerial()) return;
    m_session.m_bRecovery = 1;
    ShowRecoveryState();
}

std::optional<journal::OpenRun> WizardPresenter::InterruptedRunOnPort() {
    const std::string port = ChosenPort();
    if (port.empty()) return std::nullopt;
    return m_journal->LatestOpenRunOn(port, m_session.m_strPortTarget);
}

void WizardPresenter::ShowInterruptedRun() {
    const std::optional<journal::OpenRun> run = InterruptedRunOnPort();
    if (!run) return;
    m_widgets.InsertLine(-1, FillPlaceholders(m_widgets.OwnWords(OwnText::InterruptedRun),
                                              {journal::ShownTime(run->began.time), run->began.port,
                                               run->began.serial}));
}

bool WizardPresenter::AskRecoverySerial() {
    // The number of the port's interrupted run, else the one read from the
    // interface earlier in this session, if any.
    const std::optional<journal::OpenRun> interrupted = InterruptedRunOnPort();
    std::string prompt = WindowText(catalog::Window::RecoverySerialPrompt);
    std::string known = m_session.m_strSerial;
    if (interrupted && upgrade::IsValidSerial(interrupted->began.serial)) {
        known = interrupted->began.serial;
        prompt += FillPlaceholders(m_widgets.OwnWords(OwnText::InterruptedRunSerial),
                                   {known, journal::ShownTime(interrupted->began.time), interrupted->began.port});
    }
    // The placeholder is never proposed: accepting the question as it opens must not
    // write it in silence.
    if (known == upgrade::kDefaultSerial) known.clear();
    std::string proposal = upgrade::IsValidSerial(known) ? known : std::string();
    for (;;) {
        const std::optional<std::string> answer = m_widgets.AskSerial(prompt, proposal);
        if (!answer) return false;
        const std::string typed = Trimmed(*answer);
        proposal = typed;  // asked again with what was typed
        if (upgrade::IsValidSerial(typed)) {
            m_session.m_strSerial = typed;
            m_session.m_bAcceptPlaceholder = 0;
            m_widgets.SetFieldText(Field::Serial, typed);
            return true;
        }
        if (typed.empty()) {
            // Nothing typed: the placeholder is written only when the technician says so.
            const std::string placeholder(upgrade::kDefaultSerial);
            if (m_widgets.AskYesNo(Question::Placeholder,
                                   FillPlaceholders(m_widgets.OwnWords(OwnText::PlaceholderQuestion), {placeholder}))) {
                m_session.m_strSerial = placeholder;
                m_session.m_bAcceptPlaceholder = 1;
                m_widgets.SetFieldText(Field::Serial, placeholder);
                return true;
            }
            continue;
        }
        m_widgets.ShowBox(MessageKind::Warning, WindowText(catalog::Window::RecoverySerialRefused, {typed}));
    }
}

void WizardPresenter::ShowRecoveryState() {
    if (!m_session.m_bRecovery.load()) return;
    m_widgets.SetCaption(0, WindowText(catalog::Window::RecoveryTitle, {NarrowFromNative(m_captions[0])}));
    // One line, first in the list, updated rather than repeated.
    if (m_bRecoveryLineShown) m_widgets.RemoveLine(0);
    m_widgets.InsertLine(0, WindowText(catalog::Window::RecoveryStatusLine, {m_session.m_strSerial}));
    m_bRecoveryLineShown = true;
}

// ---- The port choice --------------------------------------------------------------------

std::string WizardPresenter::ChosenPort() {
    const int index = m_widgets.ChosenPortIndex();
    if (index < 0 || index >= static_cast<int>(m_ports.size())) return {};
    return m_ports[static_cast<std::size_t>(index)].name;
}

std::vector<platform::SerialPortInfo> WizardPresenter::ListedPorts() {
    std::vector<platform::SerialPortInfo> listed = m_listPorts();
    // Windows 98 and ME may have no device map to read: the machine's ports are then
    // the names such a machine can have, COM1 ... COM16, before the port map's.
    const bool machineListed =
        std::any_of(listed.begin(), listed.end(), [](const platform::SerialPortInfo& p) { return !p.fromPortMap; });
    if (m_session.m_bWin9x && !machineListed) {
        std::vector<platform::SerialPortInfo> fixed;
        for (const std::string& name : FixedPortList()) {
            const bool mapped = std::any_of(listed.begin(), listed.end(),
                                            [&](const platform::SerialPortInfo& p) { return p.comName == name; });
            if (!mapped) fixed.push_back({name, "\\.\\" + name, {}, false});
        }
        listed.insert(listed.begin(), fixed.begin(), fixed.end());
    }
    return listed;
}

void WizardPresenter::FillPortChoice() {
    const std::vector<platform::SerialPortInfo> listed = ListedPorts();
    const std::string chosen = m_bChooseDefaultPort ? DefaultPort(listed, flavour::kAnsiBuild) : std::string();
    ShowPortChoices(OfferedPorts(listed, chosen), chosen);
}

void WizardPresenter::RefreshPortChoice() {
    // Never while File or a run uses the port.
    if (!MayEnd()) return;
    const std::string chosen = ChosenPort();
    const std::vector<platform::SerialPortInfo> listed = ListedPorts();
    std::vector<PortEntry> entries = OfferedPorts(listed, chosen);
    // Unchanged: the drop-down, perhaps open, is left alone.
    if (entries == m_ports) return;
    // A port that appears where none was chosen is chosen as at start.
    const std::string choose =
        chosen.empty() && m_bChooseDefaultPort ? DefaultPort(listed, flavour::kAnsiBuild) : chosen;
    ShowPortChoices(std::move(entries), choose);
}

void WizardPresenter::ShowPortChoices(std::vector<PortEntry> entries, const std::string& chosen) {
    m_ports = std::move(entries);
    std::vector<std::string> shown;
    shown.reserve(m_ports.size());
    for (const PortEntry& entry : m_ports) {
        // The system words its descriptions in UTF-8; the ANSI program shows code page text.
        if constexpr (flavour::kAnsiBuild) shown.push_back(platform::utf8ToAnsi(PortEntryText(entry)));
        else shown.push_back(PortEntryText(entry));
    }
    m_widgets.SetPortChoices(shown, IndexOfPort(m_ports, chosen));
}

void WizardPresenter::OnPortChosen() {
    // The image was chosen for the interface on the port it was identified on.
    if (m_bImageHeld && ChosenPort() != m_strImagePort) ReturnToBeforeFile();
}

// ---- Choosing the image again ------------------------------------------------------------

void WizardPresenter::ReturnToBeforeFile() {
    m_bImageHeld = false;
    m_strImagePort.clear();
    upgrade::UnpinSessionPort(m_session);
    m_session.m_strImagePath.clear();
    m_session.m_nImageLength = 0;
    m_session.m_nProgressSteps = 0;
    m_session.m_nModel = 0;
    m_session.m_bSlowModel = 0;
    m_widgets.SetFieldText(Field::FileName, {});
    m_widgets.SetFieldText(Field::Kind, {});
    // Recovery's number stays in sight: recovery writes it.
    if (!m_session.m_bRecovery.load()) m_widgets.SetFieldText(Field::Serial, {});
    m_widgets.SetBarPos(0);
    m_widgets.SetButtonEnabled(upgrade::Button::Upgrade, false);
    m_widgets.SetButtonEnabled(upgrade::Button::File, true);
}

void WizardPresenter::OnRunEnded() {
    if (!m_bRunStarted) return;
    m_bRunStarted = false;
    // A success closes the window; a failure after the erase keeps the image, so
    // that Upgrade retries at once.
    if (m_session.m_lastOutcome == upgrade::RunOutcome::Succeeded || m_session.m_bErased) return;
    ReturnToBeforeFile();
}

// ---- Texts ------------------------------------------------------------------------------

std::string WizardPresenter::WindowText(const catalog::CatalogEntry& entry,
                                        const std::vector<std::string>& args) const {
    return FillPlaceholders(NarrowFromNative(m_app.GetCatalogText(m_app.m_langId, entry)), args);
}

// ---- The view of the procedure (any thread) ---------------------------------------------

void WizardPresenter::ClearStatusList() {
    m_widgets.RunOnWindowThread([this] {
        m_widgets.ClearLines();
        m_bRecoveryLineShown = false;
        // Recovery stays in sight as the first line of every run.
        ShowRecoveryState();
    });
}

void WizardPresenter::AddStatusLine(const std::string& text) {
    m_widgets.RunOnWindowThread([this, &text] { m_widgets.InsertLine(-1, text); });
}

void WizardPresenter::SetProgressRange(int maximum) {
    m_widgets.RunOnWindowThread([this, maximum] {
        m_nBarTop = maximum;
        m_widgets.SetBarRange(maximum);
    });
}

void WizardPresenter::SetProgressPos(int position) {
    m_widgets.RunOnWindowThread([this, position] { m_widgets.SetBarPos(position); });
}

void WizardPresenter::EnableButton(upgrade::Button button, bool enabled) {
    m_widgets.RunOnWindowThread([this, button, enabled] {
        // A failed run enables Exit last, after it has cleared the busy flag: the
        // port controls come back with it, just before it.
        if (button == upgrade::Button::Exit && enabled) SyncPortControls();
        // A run refused with nothing erased gives its image up when it has ended
        // (OnRunEnded): Upgrade is not offered for it meanwhile.
        if (button == upgrade::Button::Upgrade && enabled && m_bRunStarted && !m_session.m_bBusy.load() &&
            !m_session.m_bErased)
            return;
        m_widgets.SetButtonEnabled(button, enabled);
    });
}

std::string WizardPresenter::KindText() {
    return OnWindow<std::string>([this] { return m_widgets.FieldText(Field::Kind); }, {});
}

void WizardPresenter::SetKindText(const std::string& text) {
    m_widgets.RunOnWindowThread([this, &text] { m_widgets.SetFieldText(Field::Kind, text); });
}

void WizardPresenter::SetSerialText(const std::string& text) {
    m_widgets.RunOnWindowThread([this, &text] { m_widgets.SetFieldText(Field::Serial, text); });
}

void WizardPresenter::SetFileNameText(const std::string& text) {
    m_widgets.RunOnWindowThread([this, &text] { m_widgets.SetFieldText(Field::FileName, text); });
}

// Both ways read the port drop-down.
std::string WizardPresenter::EditPortText() {
    return OnWindow<std::string>([this] { return ChosenPort(); }, {});
}

std::string WizardPresenter::ComboPortText() {
    return OnWindow<std::string>([this] { return ChosenPort(); }, {});
}

void WizardPresenter::ShowMessage(const std::string& text, MessageKind kind) {
    m_widgets.RunOnWindowThread([this, &text, kind] { m_widgets.ShowBox(kind, text); });
}

std::optional<std::string> WizardPresenter::ChooseImageFile(const std::string& folder, const std::string& pattern) {
    return OnWindow<std::optional<std::string>>(
        [&] {
            RemoveAskingLine();  // the interface has answered
            return m_widgets.AskImageFile(folder, pattern);
        },
        std::nullopt);
}

void WizardPresenter::StartTimer(int id, unsigned periodMs) {
    m_widgets.RunOnWindowThread([this, id, periodMs] {
        std::atomic<bool>* flag = TimerFlag(id);
        if (!flag) return;
        *flag = m_widgets.StartWindowTimer(id, periodMs);
    });
}

void WizardPresenter::StopTimer(int id) {
    m_widgets.RunOnWindowThread([this, id] {
        std::atomic<bool>* flag = TimerFlag(id);
        if (!flag) return;
        m_widgets.StopWindowTimer(id);
        *flag = false;
    });
}

void* WizardPresenter::OwnerWindow() { return m_widgets.OwnerHandle(); }

// ---- Copy ----------------------------------------------------------------------------------

void WizardPresenter::OnCopy() {
    std::string text;
    for (const std::string& line : m_widgets.Lines()) text += line + "\n";
    m_widgets.PutOnClipboard(text);
}

// ---- Closing and the run log -----------------------------------------------------------------

void WizardPresenter::TrackRunPhase(upgrade::RunStep step, bool recorded) {
    switch (step) {
    case upgrade::RunStep::Erasing:
        if (recorded) m_runPhase = RunPhase::Erasing;
        break;
    case upgrade::RunStep::SerialWritten: m_runPhase = RunPhase::Succeeded; break;
    case upgrade::RunStep::Ended:
        EndRunRecord();
        // A success keeps the window busy until the close timer ends it.
        if (m_session.m_lastOutcome != upgrade::RunOutcome::Succeeded) m_runPhase = RunPhase::None;
        break;
    default: break;
    }
}

void WizardPresenter::BeginRunRecord() {
    m_runPhase = RunPhase::BeforeErase;
    m_runStarted = std::chrono::system_clock::now();
    m_runClock = std::chrono::steady_clock::now();
    m_strRunPort = m_session.PortName();
    m_strRunImageSha256.clear();
}

void WizardPresenter::EndRunRecord() {
    WizardRunFacts facts;
    facts.started = m_runStarted;
    facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_runClock).count();
    facts.port = m_strRunPort;
    if (!m_session.m_bRecovery.load()) facts.model = KindText();
    facts.imageSha256 = m_strRunImageSha256;
    std::string why;
    if (journal::AppendToRunLog(m_strRunLogPath, WizardRunLogLine(m_session, facts), why)) return;
    // The run has ended as it did; the list says that its line is missing.
    if constexpr (flavour::kAnsiBuild) why = platform::utf8ToAnsi(why);
    m_widgets.RunOnWindowThread([this, &why] {
        m_widgets.InsertLine(-1, FillPlaceholders(m_widgets.OwnWords(OwnText::RunLogNotWritten), {why}));
    });
}

CloseState WizardPresenter::CurrentCloseState() const {
    CloseState state;
    state.identifying = m_bIdentifying.load();
    state.imageChosen = !m_session.m_strImagePath.empty();
    if (m_session.m_bBusy.load()) {
        const RunPhase phase = m_runPhase.load();
        state.run = phase == RunPhase::None ? RunPhase::BeforeErase : phase;
    }
    return state;
}

void WizardPresenter::RequestClose(int result) {
    const CloseDecision decision = DecideClose(CurrentCloseState());
    switch (decision.answer) {
    case CloseAnswer::Close: m_widgets.EndWindow(result); return;
    case CloseAnswer::Ask: {
        const std::string question = FillPlaceholders(m_widgets.OwnWords(decision.words),
                                                      {platform::fileNameOf(m_session.m_strImagePath)});
        if (m_widgets.AskYesNo(Question::Close, question)) m_widgets.EndWindow(result);
        return;
    }
    case CloseAnswer::Refuse: {
        // The serial number is settled before the erase: the worker no longer writes it.
        const std::string why = FillPlaceholders(m_widgets.OwnWords(decision.words), {m_session.m_strSerial});
        // Said once, however often the request is repeated.
        const std::vector<std::string> lines = m_widgets.Lines();
        if (lines.empty() || lines.back() != why) m_widgets.InsertLine(-1, why);
        return;
    }
    }
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
