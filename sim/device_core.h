// What the firmware and the loader of the simulated interface share: the memory,
// the configuration, the injected faults with their counters, the statistics, and
// the form of an answer (bytes plus the time the device works before sending them).
//
// Thread safety: none; QuillonSim holds its lock while the protocols use it.
#pragma once

#include "sim/faults.h"
#include "sim/memory_map.h"
#include "sim/sim_config.h"

#include <cstdint>
#include <vector>

namespace sim {

// What the device does in answer to a byte it received.
struct Reply {
    std::vector<uint8_t> bytes;   // sent back, in the device's line format
    uint64_t busyNs = 0;          // work (flash) before the first byte goes out
    bool startApplication = false;  // the loader jumps into the firmware afterwards
    bool lineError = false;       // the host's receiver flags a line error on these bytes
};

// Counts for tests and the transcript; never reset except by a new simulator.
struct Stats {
    unsigned massErases = 0;          // erases of main or all flash carried out (0x18, or 0x16 with 0xA504/0xA506)
    unsigned segmentErases = 0;
    unsigned syncsAnswered = 0;
    unsigned framesAccepted = 0;      // well-formed frames (whatever the answer)
    unsigned framesRejected = 0;      // bad length or checksum
    unsigned naksSent = 0;
    unsigned passwordsAccepted = 0;
    unsigned blocksWritten = 0;
    unsigned blocksRead = 0;
    unsigned firmwareCommands = 0;    // complete "S{...}" commands heard
    unsigned serialWrites = 0;
    unsigned loaderStarts = 0;
    unsigned applicationStarts = 0;
    uint64_t bytesFromHost = 0;       // as sent by the host
    uint64_t bytesToHost = 0;         // as sent by the device
};

// Counters behind the counted faults; zeroed by QuillonSim::setFaults.
struct FaultCounters {
    unsigned syncs = 0;
    unsigned nakCommandSeen = 0;
    unsigned answer70CommandSeen = 0;
    unsigned massEraseRequests = 0;
    uint64_t bytesExchanged = 0;
};

struct DeviceCore {
    explicit DeviceCore(Config c) : config(std::move(c)), memory(config.loaderVersion, config.chipIdentity) {}

    Config config;
    Faults faults;
    FaultCounters counters;
    Stats stats;
    Msp430Memory memory;

    uint64_t usToNs(uint64_t us) const { return config.paced ? us * 1000 : 0; }
};

}  // namespace sim
