#include "cli/port_check.h"

#include "platform/comm.h"
#include "serial/device_path.h"

namespace cli {

// Opens and closes the port once, so that a port that cannot be used is named
// with the reason before anything is sent.
bool CheckPort(const std::string& port, std::ostream& err) {
    platform::CommFailure failure;
    // The same resolution of the name as the run's (a "\\.\" prefix given or not).
    auto device = platform::openCommDevice(comkit::devicePathFor(port), &failure);
    if (device) {
        device->close();
        return true;
    }
    err << "quillon-upgrade: cannot open port " << port << ": ";
    switch (failure.kind) {
    case platform::CommErrorKind::NotFound:
        err << "it does not exist (quillon-upgrade --list-ports shows the ports)";
        break;
    case platform::CommErrorKind::Busy:
        err << "it is in use by another program";
        break;
    default:
        err << (failure.message.empty() ? platform::toString(failure.kind) : failure.message);
        break;
    }
    err << "\n";
    return false;
}

}  // namespace cli
