// The two version probes, through every system the compatibility setting offers.
#include "app_test_support.h"

#include "app/os_family.h"
#include "app/upgrade_app.h"

namespace {

using namespace app;

struct ProbeRow {
    const char* setting;
    bool win98OrMe;     // IsWindows98OrMe
    bool probeSuccess;  // ProbeOsFamily
    int probeFlag;
};

class OsFamilyTest : public apptest::ShellTest {};

TEST_F(OsFamilyTest, EveryBranchOfBothProbes) {
    const std::vector<ProbeRow> rows = {
        {"", false, true, 0},                     // current NT: extended record
        {"95", false, false, 0},                  // Windows 95 fails the probe
        {"98", true, true, 1},
        {"98SE", true, true, 1},                  // the Second Edition mark changes nothing
        {"ME", true, true, 1},
        {"NT4", false, true, 0},                  // basic record, ProductType readable
        {"NT4-no-product-type", false, false, 0}, // basic record, no ProductType
        {"Win32s", false, true, 0},               // another platform
        {"unavailable", false, false, 0},         // no record accepted
    };
    CUpgradeApp app;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.setting);
        setCompatibility(r.setting);
        EXPECT_EQ(app.IsWindows98OrMe(), r.win98OrMe);
        const OsFamilyProbe probe = ProbeOsFamily();
        EXPECT_EQ(probe.success, r.probeSuccess);
        EXPECT_EQ(probe.bWin9x, r.probeFlag);
    }
}

}  // namespace
