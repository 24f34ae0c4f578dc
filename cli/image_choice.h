// The image of a run without --image: the one image of the identified model in the
// work folder's image folder for that model, as the wizard's Open dialog offers them
// (Image/Tenor/QVT*.mbl, Image/Forte/QVF*.mbl).  None or several is a refusal with
// the reason: which image is meant is not ours to guess.
//
// Threading: reads the folder; safe on any thread.
#pragma once

#include <string>

namespace cli {

struct ImageChoice {
    std::string path;     // the image, when there is exactly one
    std::string refusal;  // else why not, in words
};

// `folder` and the model's name as ImageFolderFor and the identification give them.
ImageChoice ChooseOnlyImage(const std::string& folder, int model, const std::string& modelName);

}  // namespace cli
