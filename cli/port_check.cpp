#include "cli/port_check.h"

#include "platform/comm/comm.h"
#include "serial/device_path.h"
#include "sim/sim_backend.h"
#include "upgrade/port_pin.h"

#include <cstdint>

namespace cli {

namespace {

// A simulated interface is itself only while it stays attached under its name and
// plugged in; another device attached under that name is another interface.
void IdentifySimulatedInterfaces() {
    static const bool once = [] {
        platform::registerTargetIdentity(
            sim::kSimPortPrefix,
            {[](const std::string& name) {
                 const std::shared_ptr<sim::QuillonSim> device = sim::attachedSim(name);
                 if (!device || device->vanished()) return std::string();
                 return "simulated interface " + name + " #" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(device.get()));
             },
             true,
             {}});
        return true;
    }();
    (void)once;
}

}  // namespace

// Opens and closes the port once, so that a port that cannot be used is named
// with the reason before anything is sent.
bool CheckPort(const std::string& port, std::ostream& err, const std::string& device) {
    platform::CommFailure failure;
    // The same resolution of the name as the run's (a "\\.\" prefix given or not).
    auto opened = platform::openCommDevice(comkit::devicePathFor(device.empty() ? port : device), &failure);
    if (opened) {
        opened->close();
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

bool PinPort(const std::string& port, platform::PinnedPort& pinned, RunRecord& record, std::ostream& err) {
    IdentifySimulatedInterfaces();
    std::string why;
    bool notFound = false;
    const bool ok = platform::pinPortForRun(port, pinned, why, &notFound);
    if (!pinned.target.device.empty()) DescribePort(record, pinned.target);
    if (!ok) {
        // A name that leads nowhere is told as the open tells it.
        if (notFound && !CheckPort(port, err)) return false;
        err << "quillon-upgrade: " << why << "; nothing was sent to the interface\n";
        return false;
    }
    return CheckPort(port, err, pinned.target.device);
}

void UsePinnedPort(upgrade::WizardSession& session, const platform::PinnedPort& pinned) {
    upgrade::AttachPinnedPort(session, pinned);
}

}  // namespace cli
