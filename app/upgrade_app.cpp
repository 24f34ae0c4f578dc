// Construction of the application object and the global instance.
#include "app/upgrade_app.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

CUpgradeApp theApp;

CUpgradeApp::CUpgradeApp() : m_strAppName(platform::programName()) {}

CUpgradeApp::~CUpgradeApp() = default;

std::string CUpgradeApp::RegistryBaseKey() const {
    return "Software\\" + std::string(kRegistryKey) + "\\" + m_strAppName;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
