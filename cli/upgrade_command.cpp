// The steps of quillon-upgrade: the arguments, the work folder and its texts, the
// checks that give clear errors before anything is sent (image, port), then the
// wizard's identification and upgrade run.
#include "cli/upgrade_command.h"

#include "app/upgrade_app.h"
#include "cli/exit_status.h"
#include "cli/file_names.h"
#include "cli/interrupted_runs.h"
#include "cli/options.h"
#include "cli/port_runs.h"
#include "cli/run_log.h"
#include "cli/run_output.h"
#include "cli/sha256.h"
#include "cli/version.h"
#include "cli/work_folder.h"
#include "platform/ports/ports.h"
#include "platform/registry/reg_import.h"
#include "platform/system/system.h"
#include "upgrade/command_protocol.h"
#include "upgrade/firmware_image.h"

#include <filesystem>
#include <memory>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The status lines are looked up under the wizard's own program name, so that the
// command line shows the texts the wizard shows.
constexpr const char* kTextsProgramName = "Upgrade";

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
    RegistryNotices(std::ostream& err, std::mutex& outputLock) {
        platform::setRegistryNoticeHandler([&err, &outputLock](const std::string& text) {
            std::lock_guard lock(outputLock);
            err << "quillon-upgrade: " << text << "\n";
        });
    }
    ~RegistryNotices() { platform::setRegistryNoticeHandler({}); }
    RegistryNotices(const RegistryNotices&) = delete;
    RegistryNotices& operator=(const RegistryNotices&) = delete;
};
}  // namespace

int RunUpgradeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      bool terminal) {
    std::mutex outputLock;
    const RegistryNotices notices(err, outputLock);
    std::string error;
    const std::optional<Options> parsed = ParseOptions(args, error);
    if (!parsed) {
        err << UsageErrorLine(error);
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

    const std::optional<std::string> workDir = FindWorkFolder(o, out, err);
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
    // A named image is read and checked once, before any port is touched.
    std::optional<std::string> imageSha256;
    if (!o.image.empty()) {
        const upgrade::LoadedImage image = upgrade::LoadFirmwareImage(o.image);
        if (!image.ok()) {
            const bool one = !o.allPorts && o.ports.size() == 1;
            err << "quillon-upgrade: image " << o.image << " is refused: " << image.reason
                << "; nothing was sent to " << (one ? "the interface" : "any interface") << "\n";
            return kExitImageRefused;
        }
        imageSha256 = Sha256Hex(image.content);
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
                       log.get(), imageSha256, &outputLock};
    return RunPorts(context, out, err, terminal);
}

}  // namespace cli
