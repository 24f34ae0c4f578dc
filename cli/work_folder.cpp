#include "cli/work_folder.h"

#include "app/upgrade_app.h"
#include "cli/file_names.h"
#include "cli/options.h"
#include "platform/system/system.h"

#include <chrono>
#include <filesystem>
#include <random>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The name of the user's copy in the user's data folder, the launcher's too.
constexpr const char* kUserCopyName = "quillon-upgrade";
constexpr const char* kPatchFile = "PATCH.TXT";

std::string WithSlash(std::string dir) {
    if (!dir.empty() && FileNameOf(dir).empty()) return dir;  // ends in a separator
    dir += static_cast<char>(fs::path::preferred_separator);
    return dir;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(PathFromUtf8(path), ec);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(PathFromUtf8(path), ec);
}

// The wizard's work folder for a start in `folder`: the folder itself, or its entry
// Upgrade when there is one.
std::string AsTheWizardFindsIt(const std::string& folder) {
    return app::DeriveWorkFolder(folder, platform::entryExists(folder, "Upgrade"));
}

// A folder's path without a final separator, which not every system's copy takes.
fs::path FolderPath(const std::string& folder) {
    fs::path path = PathFromUtf8(folder);
    return path.has_filename() ? path : path.parent_path();
}

// Copies the files and folders in `from` into the folder `to`, entry by entry (the
// library's recursive copy refuses an existing target folder on some systems).
void CopyFolder(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::recursive_directory_iterator it(from, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path into = to / fs::relative(it->path(), from, ec);
        if (ec) return;
        if (it->is_directory(ec))
            fs::create_directories(into, ec);
        else if (!ec)
            fs::copy_file(it->path(), into, ec);
    }
}

// Copies `sample` to `copy` as the launcher does: into a fresh folder beside it, then
// renamed into place, so that a copy cut short is never taken for the user's folder;
// a copy that another start put there first wins.  "" on success, else why not.
std::string MakeUserCopy(const std::string& sample, const std::string& copy) {
    std::error_code ec;
    const fs::path target = FolderPath(copy);
    const fs::path parent = target.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return Utf8FromPath(parent) + ": " + ec.message();
    std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}());
    fs::path staging;
    for (int attempt = 0; attempt < 16 && staging.empty(); ++attempt) {
        const fs::path candidate = parent / ("." + std::string(kUserCopyName) + "." + std::to_string(random() % 1000000000));
        if (fs::create_directory(candidate, ec)) staging = candidate;
    }
    if (staging.empty()) return Utf8FromPath(parent) + ": " + (ec ? ec.message() : "no folder could be made there");
    std::string step = "copying " + sample;
    CopyFolder(FolderPath(sample), staging, ec);
    if (!ec) {
        step = "naming " + Utf8FromPath(staging);
        fs::rename(staging, target, ec);
    }
    if (ec) {
        const std::string why = step + ": " + ec.message();
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        if (IsFolder(copy)) return {};  // another start made it first
        return why;
    }
    return {};
}

}  // namespace

std::optional<WorkFolderChoice> ChooseWorkFolder(const std::optional<std::string>& named,
                                                 const std::optional<std::string>& currentFolder,
                                                 const platform::WorkFolderPlaces& places, std::string& error) {
    if (named) {
        if (!IsFolder(*named)) {
            error = "work folder " + *named + " is not a folder";
            return std::nullopt;
        }
        return WorkFolderChoice{WithSlash(*named), "named with --work-dir"};
    }
    if (!currentFolder) {
        error = "the current directory cannot be read; name the work folder with --work-dir";
        return std::nullopt;
    }
    const std::string current = AsTheWizardFindsIt(*currentFolder);
    if (Exists(current + kPatchFile)) return WorkFolderChoice{current, "the current folder holds PATCH.TXT"};
    if (!places.programFolder.empty()) {
        const std::string program = AsTheWizardFindsIt(places.programFolder);
        if (Exists(program + kPatchFile)) return WorkFolderChoice{program, "the program's folder holds PATCH.TXT"};
    }
    const std::string sample = places.installedSampleFolder.empty() ? std::string()
                                                                    : WithSlash(places.installedSampleFolder);
    const bool sampleThere = !sample.empty() && Exists(sample + kPatchFile);
    std::string copy;
    std::string notCopied;
    if (!places.userDataFolder.empty()) {
        copy = WithSlash(WithSlash(places.userDataFolder) + kUserCopyName);
        if (IsFolder(copy)) return WorkFolderChoice{copy, "your copy of the sample work folder"};
        if (Exists(copy)) {
            notCopied = "it is not a folder";
        } else if (sampleThere) {
            notCopied = MakeUserCopy(sample, copy);
            if (notCopied.empty())
                return WorkFolderChoice{copy, "your copy of the sample work folder, made now from " + sample};
        }
    }
    if (sampleThere) {
        std::string why = "the installed sample work folder";
        if (!copy.empty()) why += "; your copy " + copy + " could not be made: " + notCopied;
        return WorkFolderChoice{sample, why};
    }
    // Nothing found: the current folder, where the wizard would look.
    std::string searched = "no PATCH.TXT in the current folder";
    if (!places.programFolder.empty()) searched += ", the program's folder";
    if (!copy.empty()) searched += ", " + copy;
    if (!sample.empty()) searched += " or " + sample;
    return WorkFolderChoice{current, searched + "; name the work folder with --work-dir"};
}

std::string WorkFolderLine(const WorkFolderChoice& choice) {
    return "Work folder: " + choice.folder + " (" + choice.why + ")";
}

std::optional<std::string> FindWorkFolder(const Options& o, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<WorkFolderChoice> choice =
        ChooseWorkFolder(o.workDir, o.workDir ? std::nullopt : platform::currentDirectory(),
                         o.workDir ? platform::WorkFolderPlaces{} : platform::workFolderPlaces(), error);
    if (!choice) {
        err << "quillon-upgrade: " << error << "\n";
        return std::nullopt;
    }
    // With --json standard output carries events only.
    if (!o.quiet && !o.json) out << WorkFolderLine(*choice) << "\n";
    return choice->folder;
}

}  // namespace cli
