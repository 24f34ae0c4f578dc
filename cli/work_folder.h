// The work folder of a run (PATCH.TXT, Upgrade.reg, Image/), and why it is that one.
//
// In order: the folder named with --work-dir; the current folder as the wizard finds
// it (itself, or its entry Upgrade) when it holds PATCH.TXT; the program's folder
// found the same way (an installed quillon-upgrade.exe has its sample Upgrade\ beside
// it); the user's own copy of the sample work folder in the user's data folder, made
// from the installed sample when there is none yet (as the wizard's launcher makes
// it: copied aside and renamed into place, never written to once it exists); the
// installed sample itself when no copy can be made.  When none of them is there, the
// current folder, so that the missing PATCH.TXT is named where the wizard looks.
#pragma once

#include "platform/system/work_folder_places.h"

#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct Options;

struct WorkFolderChoice {
    std::string folder;  // ends with a separator
    std::string why;     // "the current folder holds PATCH.TXT", ...
};

// The search above.  Nothing, and `error` set, when a folder named with --work-dir
// is not a folder, or when no folder is named and the current one cannot be read.
std::optional<WorkFolderChoice> ChooseWorkFolder(const std::optional<std::string>& named,
                                                 const std::optional<std::string>& currentFolder,
                                                 const platform::WorkFolderPlaces& places, std::string& error);

// The line that opens a run: "Work folder: DIR (why)".
std::string WorkFolderLine(const WorkFolderChoice& choice);

// The search for this program and this user; the line goes to `out` (nowhere with
// --json, whose output is events only, or --quiet), an error to `err`.
std::optional<std::string> FindWorkFolder(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace cli
