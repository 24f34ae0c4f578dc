#include "cli/run_record.h"

#include "cli/json_line.h"
#include "cli/version.h"
#include "platform/system/console.h"
#include "platform/ports/machine_serial_ports.h"
#include "platform/ports/ports.h"

#include <ctime>

namespace cli {


std::string HostName() { return platform::hostName(); }

void DescribePort(RunRecord& r) {
    const std::string device = platform::resolvePortName(r.port);
    if (!device.empty()) r.device = device;
    for (const auto& p : platform::listSerialPorts()) {
        // A machine port's description holds the USB ids and strings of an adapter;
        // a port map entry's says only where the map named it.
        if ((p.comName == r.port || p.devicePath == device) && !p.fromPortMap &&
            p.description.find("USB ") != std::string::npos) {
            r.usb = p.description;
            break;
        }
    }
}

void DescribePort(RunRecord& r, const platform::PortTarget& target) {
    r.device = target.device;
    r.usb.reset();
    if (!target.isUsb()) return;
    // The words --list-ports shows for the adapter, from the machine's own list (the
    // port map is not read again); the pinned identity where the list lacks it.
    for (const auto& p : platform::listMachineSerialPorts()) {
        if (p.devicePath == target.device && p.description.find("USB ") != std::string::npos) {
            r.usb = p.description;
            break;
        }
    }
    if (!r.usb) r.usb = target.UsbDescription();
}

std::string VerificationWord(upgrade::RunOutcome outcome, bool verifyAsked) {
    using upgrade::RunOutcome;
    if (!verifyAsked) return "skipped";
    switch (outcome) {
    case RunOutcome::Succeeded:
    case RunOutcome::SerialNotStored: return "passed";  // the serial write comes after it
    case RunOutcome::VerifyFailed: return "failed";
    default: return "not-reached";
    }
}

std::string RecordJson(const RunRecord& r) {
    JsonLine line;
    line.Add("time", UtcIsoTime(r.started))
        .Add("host", HostName())
        .Add("version", ProgramVersion())
        .Add("port", r.port)
        .Add("device", r.device)
        .Add("usb", r.usb)
        .Add("model", r.model)
        .Add("serial_before", r.serialBefore)
        .Add("serial_after", r.serialAfter)
        .Add("image", r.image)
        .Add("image_sha256", r.imageSha256)
        .Add("result", ResultWord(r.status))
        .Add("exit_status", static_cast<int>(r.status))
        .AddBool("erased", r.erased)
        .AddSeconds("duration_s", r.seconds)
        .Add("verification", r.verification);
    return line.Text();
}

}  // namespace cli
