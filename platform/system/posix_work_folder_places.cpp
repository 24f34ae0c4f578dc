// The work folder's places on POSIX systems: the program's folder from its path, the
// user's data folder by the base-directory rules, the sample beside the installed
// programs.
#include "platform/system/work_folder_places.h"

#include "platform/system/environment.h"
#include "platform/system/posix_environment.h"
#include "platform/system/system_files.h"

namespace platform {

namespace {

// The folder that holds `path` ("/usr/bin" for "/usr/bin/quillon-upgrade"); "" for a
// path without a folder.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

WorkFolderPlaces workFolderPlaces() {
    WorkFolderPlaces places;
    places.programFolder = folderOf(executablePath());
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    const std::string dataHome = environmentVariable("XDG_DATA_HOME");
    if (!dataHome.empty() && dataHome.front() == '/') {
        places.userDataFolder = dataHome;
    } else {
        const std::string home = homeDirectory();
        if (!home.empty()) places.userDataFolder = home + "/.local/share";
    }
    if (!places.programFolder.empty()) {
        std::string prefix = folderOf(places.programFolder);
        if (prefix == "/") prefix.clear();  // a program in /bin: the sample in /share
        places.installedSampleFolder = prefix + "/share/quillon-upgrade";
    }
    return places;
}

}  // namespace platform
