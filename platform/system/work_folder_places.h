// Where a program of the package finds its work folder when the current folder holds
// none: the program's own folder, the user's data folder (where the user's copy of the
// sample work folder lives) and the installed sample work folder.
//
// Thread safety: reads the environment and the program's path only.
#pragma once

#include <string>

namespace platform {

struct WorkFolderPlaces {
    // The folder of the running program's file; "" when the system cannot tell.
    std::string programFolder;
    // The user's data folder: on POSIX systems $XDG_DATA_HOME (an absolute one only),
    // else $HOME/.local/share; on Windows the local application data folder
    // (%LOCALAPPDATA%).  "" when the system names none.
    std::string userDataFolder;
    // The sample work folder as the package installs it: on POSIX systems
    // <prefix>/share/quillon-upgrade, <prefix> being the folder above the program's
    // (/usr for /usr/bin/quillon-upgrade); on Windows the folder Upgrade beside the
    // program.  "" when the program's folder is not known.
    std::string installedSampleFolder;
};

WorkFolderPlaces workFolderPlaces();

}  // namespace platform
