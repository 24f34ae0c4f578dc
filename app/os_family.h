// The operating-system family probe of the wizard dialog, which decides how the
// serial port is chosen (m_bWin9x).  It shares the version service with
// CUpgradeApp::IsWindows98OrMe.
//
// Thread safety: callable from any thread; each call asks the system afresh.
#pragma once

#include "app/native_string.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

struct OsFamilyProbe {
    bool success = false;
    int bWin9x = 0;  // 1 only on Windows 98 and ME; 0 otherwise, failures included
};

// Success and the flag: failure on Windows 95, when no version record is accepted,
// and on an NT older than 4.0 SP6 whose ProductType cannot be read.
OsFamilyProbe ProbeOsFamily();

}  // namespace QUILLON_BUILD_NS
}  // namespace app
