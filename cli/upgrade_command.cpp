// The steps of quillon-upgrade: the arguments, the work folder and its texts, the
// checks that give clear errors before anything is sent (image, port), then the
// wizard's identification and upgrade run.
#include "cli/upgrade_command.h"

#include "app/upgrade_app.h"
#include "cli/exit_status.h"
#include "cli/file_names.h"
#include "cli/interrupted_runs.h"
#include "cli/many_output.h"
#include "cli/many_ports.h"
#include "cli/options.h"
#include "cli/port_check.h"
#include "cli/run_ending.h"
#include "cli/run_log.h"
#include "cli/run_record.h"
#include "cli/run_session.h"
#include "cli/sha256.h"
#include "cli/signal_guard.h"
#include "cli/terminal_view.h"
#include "cli/version.h"
#include "platform/ports/ports.h"
#include "platform/registry/reg_import.h"
#include "platform/system/system.h"
#include "upgrade/command_protocol.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_worker.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The status lines are looked up under the wizard's own program name, so that the
// command line shows the texts the wizard shows.
constexpr const char* kTextsProgramName = "Upgrade";

std::string WithSlash(std::string dir) {
    if (!dir.empty() && FileNameOf(dir).empty()) return dir;  // ends in a separator
#ifdef _WIN32
    dir += '\\';
#else
    dir += '/';
#endif
    return dir;
}

// The work folder as the wizard's start-up finds it, or the one named.
std::optional<std::string> FindWorkFolder(const Options& o, std::ostream& err) {
    if (o.workDir) {
        std::error_code ec;
        if (!fs::is_directory(PathFromUtf8(*o.workDir), ec)) {
            err << "quillon-upgrade: work folder " << *o.workDir << " is not a folder\n";
            return std::nullopt;
        }
        return WithSlash(*o.workDir);
    }
    const std::optional<std::string> cwd = platform::currentDirectory();
    if (!cwd) {
        err << "quillon-upgrade: the current directory cannot be read; name the work folder "
               "with --work-dir\n";
        return std::nullopt;
    }
    return app::DeriveWorkFolder(*cwd, platform::entryExists(*cwd, "Upgrade"));
}

void ImportTexts(const std::string& workDir, std::ostream& err) {
    const std::string reg = workDir + "Upgrade.reg";
    std::error_code ec;
    if (!fs::exists(PathFromUtf8(reg), ec)) return;
    platform::RegFileError error;
    if (platform::importRegistryFile(reg, &error) != platform::RegImportStatus::Ok) {
        err << "quillon-upgrade: warning: " << reg << " was not imported";
        if (!error.reason.empty()) {
            err << " (";
            if (error.line) err << "line " << error.line << ": ";
            err << error.reason << ")";
        }
        err << "\n";
    }
}

int ListPorts(std::ostream& out, std::ostream& err) {
    std::string mapProblem;
    const auto ports = platform::listSerialPorts(&mapProblem);
    if (!mapProblem.empty()) err << "quillon-upgrade: warning: " << mapProblem << "\n";
    if (ports.empty()) out << "no serial ports\n";
    for (const auto& p : ports) {
        out << p.comName << '\t' << p.devicePath;
        if (!p.description.empty()) out << '\t' << p.description;
        if (p.fromPortMap) out << "\t(port map)";
        out << '\n';
    }
    // A list that did not reach its reader (a full disk, a closed pipe) is no success.
    if (!out.flush()) {
        err << "quillon-upgrade: the port list could not be written\n";
        return kExitUsage;
    }
    return kExitSuccess;
}

// The registry's notices (a hive kept aside, a hive that cannot be read or written)
// go to the error stream while the command runs.
class RegistryNotices {
public:
    // Several runs may look texts up at once: the notice takes the output's lock.
    explicit RegistryNotices(std::ostream& err) {
        platform::setRegistryNoticeHandler([&err](const std::string& text) {
            std::lock_guard lock(OutputLock());
            err << "quillon-upgrade: " << text << "\n";
        });
    }
    ~RegistryNotices() { platform::setRegistryNoticeHandler({}); }
    RegistryNotices(const RegistryNotices&) = delete;
    RegistryNotices& operator=(const RegistryNotices&) = delete;
};
// The single run on one port with its image, as the wizard runs it.  `record` gets
// what the run learnt of the interface.
ExitStatus RunOnePort(const Options& o, const RunContext& c, std::ostream& out, std::ostream& err,
                      bool terminal, RunRecord& record) {
    const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(o.image);
    if (!image.ok()) {
        err << "quillon-upgrade: image " << o.image << " is refused: " << image.reason
            << "; nothing was sent to the interface\n";
        return kExitImageRefused;
    }
    // The digest of the bytes the checks passed; the worker reads the file again and
    // the digest of what it read, which is what it programs, takes this one's place.
    record.imageSha256 = Sha256Hex(image.content);
    // From here on the run opens the target the name resolves to now, never the name.
    platform::PinnedPort pinned;
    if (!PinPort(o.port, pinned, record, err)) return kExitPortUnavailable;

    TerminalView view(out, err, terminal, o.port, o.image, o.recovery);
    view.SetImageLength(static_cast<long long>(image.content.size()));
    upgrade::WizardSession session(view, c.catalog);
    UsePinnedPort(session, pinned);  // first: the journal looks the pinned target up
    const std::string serialSource = ConfigureSession(session, c, view, view.LoaderProgress(), record);
    if (!serialSource.empty()) {
        out << "Recovery writes the " << serialSource << "\n";
    } else if (o.recovery && !o.serial && o.acceptPlaceholder) {
        out << "No --serial given: the placeholder " << upgrade::kDefaultSerial
            << " will be written, as agreed with --placeholder-serial\n";
    }

    // Identification only asks the interface; nothing is erased in any of its endings.
    const upgrade::SelectOutcome selected = upgrade::OnSelectFile(session);
    if (!o.recovery && !view.KindText().empty()) record.model = view.KindText();
    if (selected != upgrade::SelectOutcome::Chosen) {
        return ReportIdentificationFailure(selected, o.port, view.refusal(), err);
    }
    if (!o.recovery) out << "Interface: " << view.KindText() << "\n";

    {
        SignalGuard guard(session.m_bStopRequested, kExitInterrupted,
                          "quillon-upgrade: stopped by a signal before anything was erased; the "
                          "interface keeps its firmware and serial number\n");
        session.m_enterEraseWindow = [&] {
            guard.EnterWindow("quillon-upgrade: stopped at once by a second signal while the interface "
                              "was being programmed.\n" +
                              ErasedEnding(OptionsOnPinnedPort(o, session), session.m_strSerial));
        };
        upgrade::OnUpgrade(session);
        session.JoinWorker();
        ReportEnding(o, session, session.m_lastOutcome, guard.Interrupted(), out, err);
    }
    RecordEnding(record, session, o, view.serial());
    return ExitStatusFor(session.m_lastOutcome);
}

// The single run, and its line in the log.
int RunSinglePort(const Options& o, const RunContext& c, std::ostream& out, std::ostream& err, bool terminal) {
    RunRecord record;
    record.started = std::chrono::system_clock::now();
    record.port = o.port;
    record.image = o.image;
    const auto t0 = std::chrono::steady_clock::now();
    record.status = RunOnePort(o, c, out, err, terminal, record);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (c.log) {
        std::string why;
        if (!c.log->Append(RecordJson(record), why)) {
            err << "quillon-upgrade: " << why << "\n";
            if (record.status == kExitSuccess) {
                err << "quillon-upgrade: the upgrade itself succeeded\n";
                return kExitUsage;
            }
        }
    }
    return record.status;
}

}  // namespace

int RunUpgradeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      bool terminal) {
    const RegistryNotices notices(err);
    std::string error;
    const std::optional<Options> parsed = ParseOptions(args, error);
    if (!parsed) {
        err << "quillon-upgrade: " << error << "\n\n" << kUsage;
        return kExitUsage;
    }
    const Options& o = *parsed;
    if (o.help) {
        out << kUsage;
        return kExitSuccess;
    }
    if (o.version) {
        out << "quillon-upgrade " << ProgramVersion() << "\n";
        return kExitSuccess;
    }
    if (o.listPorts) return ListPorts(out, err);
    if (o.interrupted) return ListInterruptedRuns(out, err);

    const std::optional<std::string> workDir = FindWorkFolder(o, err);
    if (!workDir) return kExitUsage;
    ImportTexts(*workDir, err);

    if (o.serial && !upgrade::IsValidSerial(*o.serial)) {
        err << "quillon-upgrade: --serial " << *o.serial
            << " is not a serial number (QV, then one more character other than a space, {, } or a "
               "comma, then seven digits; for example QVF0012345)\n";
        return kExitUsage;
    }
    // The patch an old loader needs is checked now too: which loader the interface
    // has is known only after the erase.
    const std::string patchPath = *workDir + "PATCH.TXT";
    const upgrade::LoadedImage patch = upgrade::LoadPatchImage(patchPath);
    if (!patch.ok()) {
        err << "quillon-upgrade: the loader patch " << patchPath << " is refused: " << patch.reason
            << "; nothing was sent to the interface\n";
        return kExitImageRefused;
    }
    // An image named for many ports is checked once, before any of them is touched.
    if (o.ManyPortsRun() && !o.image.empty()) {
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(o.image);
        if (!image.ok()) {
            err << "quillon-upgrade: image " << o.image << " is refused: " << image.reason
                << "; nothing was sent to any interface\n";
            return kExitImageRefused;
        }
    }
    std::unique_ptr<RunLog> log;
    if (o.logPath) {
        log = RunLog::Open(*o.logPath, error);
        if (!log) {
            err << "quillon-upgrade: " << error << "; nothing was sent to the interface\n";
            return kExitUsage;
        }
    }

    app::CUpgradeApp texts;
    texts.m_strAppName = kTextsProgramName;
    texts.m_langId = platform::systemDefaultLangId();
    RunContext context{o, *workDir, patchPath,
                       [&texts](int section, int index, const char* key) {
                           std::string text =
                               app::Utf8FromNative(texts.GetCatalogText(texts.m_langId, key, section, index));
                           return text.empty() ? "[" + std::string(key) + "]" : text;
                       },
                       log.get()};
    if (o.ManyPortsRun()) return RunManyPorts(context, out, err, terminal);
    return RunSinglePort(o, context, out, err, terminal);
}

}  // namespace cli
