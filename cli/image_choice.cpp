#include "cli/image_choice.h"

#include "cli/file_names.h"

#include "upgrade/command_protocol.h"
#include "upgrade/image_selection.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace cli {

ImageChoice ChooseOnlyImage(const std::string& folder, int model, const std::string& modelName) {
    namespace fs = std::filesystem;
    const std::string pattern(upgrade::ModelInfoForCode(model).imagePattern);
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string path = Utf8FromPath(it->path());
        if (upgrade::ImageMatchesModel(path, model)) found.push_back(path);
    }
    const std::string what = "the " + modelName + " (" + pattern + " in " + folder + ")";
    if (ec) return {{}, "no image for " + what + ": the folder cannot be read (" + ec.message() + ")"};
    if (found.empty()) return {{}, "no image for " + what + "; name one with --image"};
    if (found.size() > 1) {
        std::sort(found.begin(), found.end());
        std::string names;
        for (const auto& f : found) names += (names.empty() ? "" : ", ") + FileNameOf(f);
        return {{}, std::to_string(found.size()) + " images for " + what + ": " + names +
                        "; name one with --image"};
    }
    return {found.front(), {}};
}

}  // namespace cli
