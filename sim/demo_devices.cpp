#include "sim/demo_devices.h"

#include "sim/sim_backend.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace sim {

namespace {
void AttachIfFree(const std::string& name, sim::Config config) {
    if (sim::attachedSim(name)) return;
    sim::attachSim(name, std::make_shared<sim::QuillonSim>(std::move(config)));
}
}  // namespace

void AttachDemoDevices() {
    sim::installSimBackend();
    const char* paced = std::getenv("QUILLON_SIM_PACED");
    sim::Config base;
    base.paced = paced && std::strcmp(paced, "1") == 0;
    base.recordTranscript = false;

    sim::Config forte = base;
    AttachIfFree("forte", forte);

    sim::Config tenor = base;
    tenor.model = "Quillon Tenor";
    tenor.serial = "QVT0004711";
    AttachIfFree("tenor", tenor);

    sim::Config tenor2 = base;
    tenor2.model = "Quillon Tenor 2 Logger";
    tenor2.serial = "QVT2001234";
    AttachIfFree("tenor2", tenor2);

    sim::Config blank = base;
    blank.firmwareInstalled = false;
    blank.serial = "";
    AttachIfFree("blank", blank);

    // A bench of Fortes for upgrading many interfaces at once, each with a serial
    // number of its own: sim:forte1 (QVF0012301) ... sim:forte8 (QVF0012308).
    for (int i = 1; i <= kDemoForteBench; ++i) {
        sim::Config unit = base;
        unit.serial = "QVF00123" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        AttachIfFree("forte" + std::to_string(i), unit);
    }
}

}  // namespace sim
