// The system default language on Windows: what the system says.
#include "platform/system/system.h"

#include <windows.h>

namespace platform {

uint16_t systemDefaultLangId() { return GetSystemDefaultLangID(); }

}  // namespace platform
