// What the command-line tests share: a run of quillon-upgrade in this process with its
// two output streams, and a work folder with the sample's loader patch and texts.
#pragma once

#include "cli/upgrade_command.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline Result RunCommand(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::RunUpgradeCommand(args, out, err, false);
    return {status, out.str(), err.str()};
}

// PATCH.TXT and Upgrade.reg of the sample work folder, as a run's work folder has them.
inline void CopySampleFiles(const std::filesystem::path& work) {
    const std::filesystem::path sample(QUILLON_DATA_DIR);
    std::filesystem::copy_file(sample / "PATCH.TXT", work / "PATCH.TXT");
    std::filesystem::copy_file(sample / "Upgrade.reg", work / "Upgrade.reg");
}

}  // namespace cli_test
