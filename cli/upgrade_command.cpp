// The steps of quillon-upgrade: the arguments, the work folder and its texts, the
// checks that give clear errors before anything is sent (image, port), then the
// wizard's identification and upgrade run.
#include "cli/upgrade_command.h"

#include "app/upgrade_app.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/terminal_view.h"
#include "platform/comm.h"
#include "platform/ports.h"
#include "platform/reg_import.h"
#include "platform/system.h"
#include "serial/device_path.h"
#include "cli/signal_guard.h"
#include "upgrade/command_protocol.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_worker.h"
#include "upgrade/image_selection.h"

#include <filesystem>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The status lines are looked up under the wizard's own program name, so that the
// command line shows the texts the wizard shows.
constexpr const char* kTextsProgramName = "Upgrade";

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The work folder as the wizard's start-up finds it, or the one named.
std::optional<std::string> FindWorkFolder(const Options& o, std::ostream& err) {
    if (o.workDir) {
        std::error_code ec;
        if (!fs::is_directory(*o.workDir, ec)) {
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
    if (!fs::exists(reg, ec)) return;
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

// Opens and closes the port once, so that a port that cannot be used is named
// with the reason before anything is sent.
bool CheckPort(const std::string& port, std::ostream& err) {
    platform::CommFailure failure;
    // The same resolution of the name as the run's (a "\\.\" prefix given or not).
    auto device = platform::openCommDevice(comkit::devicePathFor(port), &failure);
    if (device) {
        device->close();
        return true;
    }
    err << "quillon-upgrade: cannot open port " << port << ": ";
    switch (failure.kind) {
    case platform::CommErrorKind::NotFound:
        err << "it does not exist (quillon-upgrade --list-ports shows the ports)";
        break;
    case platform::CommErrorKind::Busy:
        err << "it is in use by another program";
        break;
    default:
        err << (failure.message.empty() ? platform::toString(failure.kind) : failure.message);
        break;
    }
    err << "\n";
    return false;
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

const char* const kNoAnswerHint =
    "check the cable and that the interface is powered; for an interface whose firmware no "
    "longer runs, use --recovery";

// The registry's notices (a hive kept aside, a hive that cannot be read or written)
// go to the error stream while the command runs.
class RegistryNotices {
public:
    explicit RegistryNotices(std::ostream& err) {
        platform::setRegistryNoticeHandler(
            [&err](const std::string& text) { err << "quillon-upgrade: " << text << "\n"; });
    }
    ~RegistryNotices() { platform::setRegistryNoticeHandler({}); }
    RegistryNotices(const RegistryNotices&) = delete;
    RegistryNotices& operator=(const RegistryNotices&) = delete;
};
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./:=+,@%") == std::string::npos) {
        return arg;
    }
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command that puts a serial number back: recovery programs the image again and
// writes the number.
std::string RestoreCommand(const Options& o, const std::string& serial) {
    std::string c = "quillon-upgrade --recovery --serial " + Quoted(serial) + " --port " +
                    Quoted(o.port) + " --image " + Quoted(o.image);
    if (o.workDir) c += " --work-dir " + Quoted(*o.workDir);
    return c;
}

std::string ErasedEnding(const Options& o, const std::string& serial) {
    return "The interface is erased and does not start until it is programmed again. Its "
           "serial number is " + serial + "; restore it with:\n  " + RestoreCommand(o, serial) + "\n";
}

// What a run's ending means for the interface, worded for a terminal.
void ReportEnding(const Options& o, const upgrade::WizardSession& s, upgrade::RunOutcome outcome,
                  bool interrupted, std::ostream& out, std::ostream& err) {
    using upgrade::RunOutcome;
    const std::string& serial = s.m_strSerial;
    const char* what = nullptr;
    switch (outcome) {
    case RunOutcome::Succeeded:
        out << "Serial number " << serial << " written back to " << o.port << " and read back\n";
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
        err << "quillon-upgrade: the port " << o.port << " could not be opened for the loader"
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
    case RunOutcome::MassEraseFailed: what = "erasing the flash memory failed"; break;
    case RunOutcome::PasswordFailed: what = "the loader refused the password"; break;
    case RunOutcome::PatchFailed: what = "the loader patch could not be loaded"; break;
    case RunOutcome::ProgramFailed: what = "programming the image failed"; break;
    case RunOutcome::VerifyFailed: what = nullptr; break;
    case RunOutcome::Interrupted: what = "stopped by a signal at a block boundary"; break;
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
    if (o.listPorts) return ListPorts(out, err);

    const std::optional<std::string> workDir = FindWorkFolder(o, err);
    if (!workDir) return kExitUsage;
    ImportTexts(*workDir, err);

    if (o.serial && !upgrade::IsValidSerial(*o.serial)) {
        err << "quillon-upgrade: --serial " << *o.serial
            << " is not a serial number (two letters QV, one more character, seven digits)\n";
        return kExitUsage;
    }
    const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(o.image);
    if (!image.ok()) {
        err << "quillon-upgrade: image " << o.image << " is refused: " << image.reason
            << "; nothing was sent to the interface\n";
        return kExitImageRefused;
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
    if (!CheckPort(o.port, err)) return kExitPortUnavailable;

    app::CUpgradeApp texts;
    texts.m_strAppName = kTextsProgramName;
    texts.m_langId = platform::systemDefaultLangId();
    const auto catalog = [&texts](int section, int index, const char* key) {
        std::string text = app::Utf8FromNative(texts.GetCatalogText(texts.m_langId, key, section, index));
        return text.empty() ? "[" + std::string(key) + "]" : text;
    };

    TerminalView view(out, err, terminal, o.port, o.image, o.recovery);
    view.SetImageLength(static_cast<long long>(image.content.size()));
    upgrade::WizardSession session(view, catalog);
    session.m_strWorkDir = *workDir;
    session.m_strPatchPath = patchPath;
    session.m_bRecovery = o.recovery ? 1 : 0;
    session.m_progressHook = view.LoaderProgress();
    session.m_bVerify = o.verify ? 1 : 0;
    if (o.recovery) {
        session.m_strSerial = o.serial.value_or(std::string(upgrade::kDefaultSerial));
        if (!o.serial) {
            out << "No --serial given: the default serial number " << upgrade::kDefaultSerial
                << " will be written\n";
        }
    }

    // Identification only asks the interface; nothing is erased in any of its endings.
    const char* const kNothingErased = "Nothing was erased: the interface keeps its firmware and serial number.\n";
    switch (upgrade::OnSelectFile(session)) {
    case upgrade::SelectOutcome::Chosen:
        break;
    case upgrade::SelectOutcome::PortFailed:
        err << "quillon-upgrade: port " << o.port << " could not be opened for commands\n" << kNothingErased;
        return kExitPortUnavailable;
    case upgrade::SelectOutcome::NoAnswer:
        err << "quillon-upgrade: the interface on " << o.port << " does not answer: "
            << kNoAnswerHint << "\n" << kNothingErased;
        return kExitNoModelAnswer;
    case upgrade::SelectOutcome::UnknownModel:
        err << "quillon-upgrade: the interface on " << o.port
            << " is not a model this program knows (it answered no Quillon Tenor, Tenor 2 "
               "Logger or Forte)\n" << kNothingErased;
        return kExitWrongModel;
    case upgrade::SelectOutcome::Cancelled:
    case upgrade::SelectOutcome::NotForModel:
        err << "quillon-upgrade: " << view.refusal() << "\n" << kNothingErased;
        return kExitWrongModel;
    }
    if (!o.recovery) out << "Interface: " << view.KindText() << "\n";

    {
        SignalGuard guard(session.m_bStopRequested, kExitInterrupted,
                          "quillon-upgrade: stopped by a signal before anything was erased; the "
                          "interface keeps its firmware and serial number\n");
        session.m_enterEraseWindow = [&] {
            guard.EnterWindow("quillon-upgrade: stopped at once by a second signal while the interface "
                              "was being programmed.\n" + ErasedEnding(o, session.m_strSerial));
        };
        upgrade::OnUpgrade(session);
        session.JoinWorker();
        ReportEnding(o, session, session.m_lastOutcome, guard.Interrupted(), out, err);
    }
    const ExitStatus status = ExitStatusFor(session.m_lastOutcome);
    return status;
}

}  // namespace cli
