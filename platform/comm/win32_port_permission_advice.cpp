// Windows grants serial devices to every user who may log in; a refusal there is a
// device held elsewhere, which the open reports itself.  No group to advise.
#include "platform/comm/port_permission_advice.h"

namespace platform {

std::string portPermissionAdviceFor(const std::string&) { return {}; }

std::string portPermissionAdviceFor(const std::string&, const PortPermissionWords&) { return {}; }

}  // namespace platform
