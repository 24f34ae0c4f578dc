// The work folder's places on Windows: the program's folder from its path, the local
// application data folder, and the sample work folder Upgrade that the installer puts
// beside the programs.
#include "platform/system/work_folder_places.h"

#include "platform/system/environment.h"
#include "platform/system/system_files.h"

namespace platform {

WorkFolderPlaces workFolderPlaces() {
    WorkFolderPlaces places;
    const std::string program = executablePath();
    const std::size_t separator = program.find_last_of("\\/");
    if (separator != std::string::npos) places.programFolder = program.substr(0, separator);
    places.userDataFolder = environmentVariable("LOCALAPPDATA");
    if (!places.programFolder.empty()) places.installedSampleFolder = places.programFolder + "\\Upgrade";
    return places;
}

}  // namespace platform
