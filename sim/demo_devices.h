// Simulated interfaces that the programs offer as ports without any device:
// "sim:forte", "sim:tenor", "sim:tenor2" (a Tenor 2 Logger) and "sim:blank" (a
// Forte whose firmware no longer runs), and a bench of Fortes "sim:forte1" ...
// "sim:forte8" for upgrading many at once, each new in every process.  With
// QUILLON_SIM_PACED=1 in the environment they keep the real line rate and flash
// timings.
#pragma once

namespace sim {

inline constexpr int kDemoForteBench = 8;

// Attaches the demo devices under the names not yet attached.
void AttachDemoDevices();

}  // namespace sim
