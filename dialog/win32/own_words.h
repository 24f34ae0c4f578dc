// The Windows window's own words: what the window shows that is neither a catalog
// text nor one of the system's own (its system-menu entries, the caption of its
// message boxes and questions, the About box, the serial-number question's
// buttons, the texts of OwnText), in English and in Japanese, chosen by the
// window's language (the catalog's language identifier).  The Qt window takes the
// same words from its translations (res/translations/).
//
// Thread safety: pure functions.
#pragma once

#include "dialog/wizard_widgets.h"

#include <cstdint>
#include <string>

namespace dialog::win {
inline namespace QUILLON_BUILD_NS {

enum class WindowWord {
    MenuHelp,
    MenuAbout,
    MenuRecovery,
    MessageCaption,   // message boxes and the serial-number question
    AboutCaption,
    AboutVersionLine,
    AboutSecondLine,
    Ok,
    Cancel,
};

// True for a Japanese language identifier (any sub-language).
bool IsJapanese(uint32_t langId);

// The word in the program's narrow text (win_text.h).
std::string OwnWord(uint32_t langId, WindowWord word);
std::string OwnWord(uint32_t langId, OwnText text);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog::win
