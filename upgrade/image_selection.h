// "File(&F)...": identifies the connected interface (model query), offers the images
// of its model's folder in the Open dialog (all images in recovery mode), and takes
// the chosen file: its path, length and the progress range, then enables
// "Upgrade(&U)" and disables itself.
//
// Threading: blocks its caller for the exchange with the interface (about 2.5 s).
// The wizard calls it on a thread of its own, never beside a worker, and its view
// carries every call over to the user-interface thread.
#pragma once

#include "upgrade/wizard_session.h"

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

// The Open dialog's filter label.
inline constexpr const char* kImageFilterLabel = "MyType Files (*.mbl)";

enum class SelectOutcome {
    Chosen,         // an image was taken; Upgrade is enabled
    PortFailed,     // the port could not be opened (nothing shown)
    NoAnswer,       // the interface did not answer the model query
    UnknownModel,   // the answer is no known model; no dialog
    Cancelled,      // the Open dialog was left without a file
    NotForModel,    // the chosen file's name is not of the identified model; not taken
};

SelectOutcome OnSelectFile(WizardSession& session);

// The image folder and pattern for a model code, or for recovery mode.
struct ImageFolder {
    std::string folder;  // work folder + "Image/..." with a trailing '/'
    std::string pattern;
};
ImageFolder ImageFolderFor(const std::string& workDir, int model, bool recovery);

// True when the file name of `path` matches the image pattern of the model code
// ("QVF*.mbl" for the Forte, ...), letters compared without case as the file dialog
// does.  The Open dialog's filter only offers such files; a typed path can name any.
bool ImageMatchesModel(const std::string& path, int model);

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
