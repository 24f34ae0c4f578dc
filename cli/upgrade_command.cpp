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
#include "serial/titxt_reader.h"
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

const char* ImageProblem(comkit::TiTxtError e) {
    switch (e) {
    case comkit::TiTxtError::None: return nullptr;
    case comkit::TiTxtError::OpenFailed: return "it cannot be opened";
    case comkit::TiTxtError::ReadFailed: return "it cannot be read to its end";
    case comkit::TiTxtError::BadAddress: return "an address line is not '@' and a hexadecimal number";
    case comkit::TiTxtError::BadData: return "a data value is not a hexadecimal byte";
    case comkit::TiTxtError::OutOfRange: return "data lie above address 0xFFFF";
    }
    return "it is not a valid TI-TXT image";
}

// Opens and closes the port once, so that a port that cannot be used is named
// with the reason before anything is sent.
bool CheckPort(const std::string& port, std::ostream& err) {
    platform::CommFailure failure;
    auto device = platform::openCommDevice(port, &failure);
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

    std::error_code ec;
    if (!fs::is_regular_file(o.image, ec)) {
        err << "quillon-upgrade: image " << o.image << " does not exist or is not a file\n";
        return kExitImageRefused;
    }
    const comkit::TiTxtCheck check = comkit::checkTiTxtFile(o.image.c_str());
    if (const char* problem = ImageProblem(check.error)) {
        err << "quillon-upgrade: image " << o.image << " is refused: " << problem << " (line "
            << check.piece << ")\n";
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
    view.SetImageLength(static_cast<long long>(fs::file_size(o.image, ec)));
    upgrade::WizardSession session(view, catalog);
    session.m_strWorkDir = *workDir;
    session.m_strPatchPath = *workDir + "PATCH.TXT";
    session.m_bRecovery = o.recovery ? 1 : 0;
    session.m_progressHook = view.LoaderProgress();

    switch (upgrade::OnSelectFile(session)) {
    case upgrade::SelectOutcome::Chosen:
        break;
    case upgrade::SelectOutcome::PortFailed:
        err << "quillon-upgrade: port " << o.port << " could not be opened for commands\n";
        return kExitPortUnavailable;
    case upgrade::SelectOutcome::NoAnswer:
        err << "quillon-upgrade: the interface on " << o.port << " does not answer: "
            << kNoAnswerHint << "\n";
        return kExitNoModelAnswer;
    case upgrade::SelectOutcome::UnknownModel:
        err << "quillon-upgrade: the interface on " << o.port
            << " is not a model this program knows (it answered no Quillon Tenor, Tenor 2 "
               "Logger or Forte)\n";
        return kExitWrongModel;
    case upgrade::SelectOutcome::Cancelled:
        err << "quillon-upgrade: " << view.refusal() << "\n";
        return kExitWrongModel;
    }
    if (!o.recovery) out << "Interface: " << view.KindText() << "\n";

    upgrade::OnUpgrade(session);
    session.JoinWorker();
    const ExitStatus status = ExitStatusFor(session.m_lastOutcome);
    if (status == kExitSuccess) {
        out << "Serial number " << session.m_strSerial << " written back to " << o.port << "\n";
    } else if (status == kExitNoModelAnswer || status == kExitNoSerialAnswer) {
        err << "quillon-upgrade: the interface stopped answering: " << kNoAnswerHint << "\n";
    }
    return status;
}

}  // namespace cli
