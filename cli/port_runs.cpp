// The run of the command's ports (see port_runs.h): the port list, one thread per port,
// the shared signal window, the records and the combined exit status.
#include "cli/port_runs.h"

#include "cli/port_check.h"
#include "cli/port_trace.h"
#include "cli/port_view.h"
#include "cli/run_ending.h"
#include "cli/run_record.h"
#include "cli/run_session.h"
#include "cli/sha256.h"
#include "cli/run_output.h"
#include "cli/signal_guard.h"
#include "platform/system/console.h"
#include "platform/ports/ports.h"
#include "platform/system/file_read.h"
#include "upgrade/command_protocol.h"
#include "upgrade/image_selection.h"
#include "upgrade/upgrade_worker.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace cli {

namespace {

// Where a run's interface stands, for the words of a second signal.  A run that has
// left its erase window keeps the state it left it in until its ending is known: an
// interface stopped erased stays erased after its run is over.
enum class InterfaceState {
    Intact,    // nothing erased (yet, or the run ended before its erase)
    Erased,    // in the erase window, or left it erased and not restored
    Upgraded,  // programmed and its serial number written back
};

// What the signal watcher needs to know of each run, under one lock.
struct Slot {
    upgrade::WizardSession* session = nullptr;  // while the run has one
    InterfaceState state = InterfaceState::Intact;
    std::string serial;
    std::string image;
    std::string target;  // what the run was pinned to: where the restore command points
};

struct Shared {
    std::mutex mutex;
    std::vector<Slot> slots;
    bool stopAll = false;
};

class PortRuns {
public:
    PortRuns(const RunContext& c, RunOutput& output, std::vector<std::string> ports)
        : c_(c), output_(output), ports_(std::move(ports)), records_(ports_.size()) {
        shared_.slots.resize(ports_.size());
    }

    std::vector<RunRecord> RunAll();
    // A success whose line the log did not take.
    bool LogFailedAfterSuccess() const { return logFailedAfterSuccess_; }

private:
    void RunPort(std::size_t index);
    ExitStatus Upgrade(std::size_t index, RunRecord& record);
    void Finish(std::size_t index, RunRecord& record, const std::string& message, bool error);
    Options PortOptions(std::size_t index, const std::string& image) const {
        Options o = c_.options;
        o.port = ports_[index];
        o.image = image;
        return o;
    }
    void StopAll();
    std::string BeforeWindowMessage();
    std::string AbortMessage();

    const RunContext& c_;
    RunOutput& output_;
    const std::vector<std::string> ports_;
    std::vector<RunRecord> records_;
    Shared shared_;
    SignalGuard* guard_ = nullptr;
    std::atomic<bool> logFailedAfterSuccess_{false};
};

std::vector<RunRecord> PortRuns::RunAll() {
    SignalGuard guard([this] { StopAll(); }, kExitInterrupted, [this] { return BeforeWindowMessage(); });
    guard_ = &guard;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        try {
            threads.emplace_back([this, i] { RunPort(i); });
        } catch (const std::system_error& e) {
            records_[i].port = ports_[i];
            records_[i].started = std::chrono::system_clock::now();
            records_[i].status = kExitPortUnavailable;
            Finish(i, records_[i], std::string("quillon-upgrade: no thread could be started for this port (") +
                                       e.what() + "); nothing was sent to the interface", true);
        }
    }
    for (auto& t : threads) t.join();
    guard_ = nullptr;
    return records_;
}

void PortRuns::StopAll() {
    std::lock_guard lock(shared_.mutex);
    shared_.stopAll = true;
    for (Slot& s : shared_.slots) {
        if (s.session) s.session->m_bStopRequested = 1;
    }
}

std::string PortRuns::BeforeWindowMessage() {
    std::lock_guard lock(shared_.mutex);
    std::string text = "quillon-upgrade: stopped by a signal before anything was erased:\n";
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        const std::string& serial = shared_.slots[i].serial;
        text += ports_[i] + ": the interface keeps its firmware and its serial number" +
                (serial.empty() ? std::string() : " " + serial) + "\n";
    }
    return text;
}

std::string PortRuns::AbortMessage() {
    std::lock_guard lock(shared_.mutex);
    std::string text = "quillon-upgrade: stopped at once by a second signal:\n";
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        const Slot& s = shared_.slots[i];
        text += ports_[i] + ": ";
        switch (s.state) {
        case InterfaceState::Erased: {
            Options o = PortOptions(i, s.image);
            if (!s.target.empty()) o.port = s.target;
            text += ErasedEnding(o, s.serial);
            break;
        }
        case InterfaceState::Upgraded:
            text += "upgraded; serial number " + s.serial + " written back and read back\n";
            break;
        case InterfaceState::Intact:
            text += "nothing was erased; the interface keeps its firmware" +
                    (s.serial.empty() ? std::string() : " and its serial number " + s.serial) + "\n";
            break;
        }
    }
    return text;
}

void PortRuns::Finish(std::size_t index, RunRecord& record, const std::string& message, bool error) {
    output_.Message(index, message, error);
    output_.Ended(index, record);
    if (c_.log) {
        std::string why;
        if (!c_.log->Append(RecordJson(record), why)) {
            output_.Message(index, "quillon-upgrade: " + why, true);
            if (record.status == kExitSuccess) {
                output_.Message(index, "quillon-upgrade: the upgrade itself succeeded", true);
                logFailedAfterSuccess_ = true;
            }
        }
    }
}

void PortRuns::RunPort(std::size_t index) {
    RunRecord& record = records_[index];
    record.port = ports_[index];
    record.started = std::chrono::system_clock::now();
    Upgrade(index, record);
}

ExitStatus PortRuns::Upgrade(std::size_t index, RunRecord& record) {
    const Options& o = c_.options;
    const std::string& port = ports_[index];
    const auto t0 = std::chrono::steady_clock::now();
    const auto finish = [&](ExitStatus status, const std::string& message, bool error) {
        record.status = status;
        record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        Finish(index, record, message, error);
        return status;
    };
    {
        std::lock_guard lock(shared_.mutex);
        if (shared_.stopAll) {
            return finish(kExitInterrupted, "quillon-upgrade: stopped by a signal before the run began; nothing "
                                            "was sent to the interface", true);
        }
    }
    // A named image is the run's from the start, so that its record names it whatever
    // the ending; an image chosen by the model is the run's once chosen.
    if (!o.image.empty()) {
        record.image = o.image;
        record.imageSha256 = c_.namedImageSha256;
    }
    std::ostringstream err;
    platform::PinnedPort pinned;  // the run opens the target, never the name again
    if (!PinPort(port, pinned, record, err)) return finish(kExitPortUnavailable, err.str(), true);

    PortView view(output_, index, port, o.image, o.recovery, [this, index](const std::string& serial) {
        std::lock_guard lock(shared_.mutex);
        shared_.slots[index].serial = serial;
    });
    // Before the session: its channels tell the trace until they are closed.
    std::optional<PortTrace> trace;
    if (o.verbose) trace.emplace(output_, index);
    upgrade::WizardSession session(view, c_.catalog);
    if (trace) {
        session.m_serial.traceOwner = trace->Commands();
        session.m_loaderTrace = trace->Loader();
    }
    UsePinnedPort(session, pinned);  // first: the journal looks the pinned target up
    const std::string serialSource = ConfigureSession(session, c_, PortOptions(index, o.image), view, record);
    if (!serialSource.empty()) {
        output_.Note(index, "Recovery writes the " + serialSource);
    } else if (o.recovery && !o.serial && o.acceptPlaceholder) {
        output_.Message(index, "No --serial given: the placeholder " + std::string(upgrade::kDefaultSerial) +
                                   " will be written, as agreed with --placeholder-serial", false);
    }
    {
        std::lock_guard lock(shared_.mutex);
        shared_.slots[index].session = &session;
        shared_.slots[index].target = session.m_strPortTarget;
        if (shared_.stopAll) session.m_bStopRequested = 1;
    }
    const auto leave = [&] {
        std::lock_guard lock(shared_.mutex);
        shared_.slots[index].session = nullptr;
    };

    // Identification only asks the interface; nothing is erased in any of its endings.
    const upgrade::SelectOutcome selected = upgrade::OnSelectFile(session);
    if (!o.recovery && !view.KindText().empty()) record.model = view.KindText();
    if (selected != upgrade::SelectOutcome::Chosen) {
        leave();
        const ExitStatus status = ReportIdentificationFailure(selected, port, view.refusal(), err);
        return finish(status, err.str(), true);
    }
    const std::string image = session.m_strImagePath;
    record.image = image;
    {
        std::lock_guard lock(shared_.mutex);
        shared_.slots[index].image = image;
    }

    session.m_enterEraseWindow = [&] {
        {
            std::lock_guard lock(shared_.mutex);
            Slot& slot = shared_.slots[index];
            slot.state = InterfaceState::Erased;
            // The number the restore command must write: the one this run holds.
            if (!session.m_strSerial.empty()) slot.serial = session.m_strSerial;
        }
        guard_->EnterWindow([this] { return AbortMessage(); });
    };
    // Called by the worker, whose m_bErased is then current: a run that leaves the
    // window without an erase (a silent loader, a stop before the erase) left the
    // interface intact; one that erased stays erased until its ending says otherwise.
    session.m_leaveEraseWindow = [&] {
        std::lock_guard lock(shared_.mutex);
        if (!session.m_bErased) shared_.slots[index].state = InterfaceState::Intact;
    };
    upgrade::OnUpgrade(session);
    session.JoinWorker();
    leave();

    const upgrade::RunOutcome outcome = session.m_lastOutcome;
    {
        std::lock_guard lock(shared_.mutex);
        Slot& slot = shared_.slots[index];
        slot.state = outcome == upgrade::RunOutcome::Succeeded ? InterfaceState::Upgraded
                     : session.m_bErased                       ? InterfaceState::Erased
                                                               : InterfaceState::Intact;
        if (slot.serial.empty()) slot.serial = session.m_strSerial;
    }
    RecordEnding(record, session, o, view.serial());

    std::ostringstream okOut, errOut;
    ReportEnding(PortOptions(index, image), session, outcome, session.m_bStopRequested.load() != 0, okOut, errOut);
    output_.Message(index, okOut.str(), false);
    return finish(ExitStatusFor(outcome), errOut.str(), true);
}

// The ports of the command line, or of the port list for "all".
bool PortsToRun(const Options& o, std::vector<std::string>& ports, std::ostream& err) {
    if (!o.allPorts) {
        ports = o.ports;
    } else {
        std::string mapProblem;
        for (const auto& p : platform::listSerialPorts(&mapProblem)) ports.push_back(p.comName);
        if (!mapProblem.empty()) err << "quillon-upgrade: warning: " << mapProblem << "\n";
        if (ports.empty()) {
            err << "quillon-upgrade: --port all: there are no serial ports (quillon-upgrade --list-ports)\n";
            return false;
        }
    }
    // Two names of one device (COM3 and the path it maps to) would be two runs fighting
    // over one interface.
    std::map<std::string, std::string> byDevice;
    for (const auto& p : ports) {
        const std::string device = platform::resolvePortName(p);
        if (device.empty()) continue;  // refused with its reason by the port check
        const auto [at, fresh] = byDevice.emplace(device, p);
        if (!fresh) {
            err << "quillon-upgrade: --port names one device twice: " << at->second << " and " << p << " are both "
                << device << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int CombinedExitStatus(const std::vector<int>& statuses) {
    if (statuses.empty()) return kExitSuccess;
    if (std::find(statuses.begin(), statuses.end(), kExitInterrupted) != statuses.end()) return kExitInterrupted;
    if (std::all_of(statuses.begin(), statuses.end(), [&](int s) { return s == statuses.front(); }))
        return statuses.front();
    return kExitSomeFailed;
}

int RunPorts(const RunContext& c, std::ostream& out, std::ostream& err, bool terminal) {
    std::vector<std::string> ports;
    {
        std::unique_lock lock = c.outputLock ? std::unique_lock(*c.outputLock) : std::unique_lock<std::mutex>();
        if (!PortsToRun(c.options, ports, err)) return c.options.allPorts ? kExitPortUnavailable : kExitUsage;
    }
    // Live lines need a row each on the screen, and a terminal that moves the cursor
    // back up to redraw them; otherwise plain lines.  Size and escapes are those of the
    // terminal behind standard output, when that is where we write.
    const bool toConsole = terminal && &out == &std::cout;
    const std::optional<platform::ConsoleSize> size =
        toConsole ? platform::standardOutputSize() : std::nullopt;
    const bool fits = !size || ports.size() + 1 < static_cast<std::size_t>(size->rows);
    const bool redraws = !toConsole || platform::standardOutputUnderstandsEscapes();
    const bool several = ports.size() > 1;
    // Quiet has no live lines to draw, and the exchanges (-v) would break them.
    const bool live = several && terminal && fits && redraws && !c.options.quiet && !c.options.verbose;
    const OutputMode mode = c.options.json ? OutputMode::Json : live ? OutputMode::Live : OutputMode::Lines;
    RunOutput output(out, err, mode, ports, terminal, size ? size->columns : 80, c.outputLock, c.options.quiet);
    PortRuns run(c, output, ports);
    const std::vector<RunRecord> records = run.RunAll();
    std::vector<int> statuses;
    for (const auto& r : records) statuses.push_back(r.status);
    int status = CombinedExitStatus(statuses);
    if (status == kExitSuccess && run.LogFailedAfterSuccess()) status = kExitUsage;
    output.Summary(records, status);
    return status;
}

}  // namespace cli
