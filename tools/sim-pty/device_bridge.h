// Stands between a pseudo-terminal and a simulated interface's "sim:" port.
//
// A pseudo-terminal carries bytes, not characters on a wire: no modem lines, no
// line format.  So the bridge plays the host's side of both for the device: it
// speaks to the device in the format the device listens in (115200 8N1 for the
// firmware, 9600 8E1 for the loader), so that no byte is ever garbled by a format
// mismatch, and it keeps DTR and RTS on.
//
// With the loader followed, the bridge also does what the DTR/RTS sequences would:
// a synchronisation byte (0x80) arriving while the firmware runs (or the chip is
// halted without one) starts the loader first, as the loader entry sequence would,
// and the byte then reaches the loader; an 'S', the first byte of every firmware
// command, arriving while the loader waits between frames restarts the chip into
// its firmware first, as the reset sequence would.  Bytes inside a loader frame are
// never taken for either.  When the loader itself starts the firmware (load PC),
// the bridge follows into the firmware's format.  Without it, the device stays in
// whatever mode it is in and only the firmware's commands work.
//
// Paced (the device keeps real time), the device's answers come later than the
// bytes that ask for them: pass() then only hands bytes over, and another thread
// takes the answers from the port as they arrive (forwardAnswers).  The format is
// then followed when the host's next byte comes, which is after it had the whole
// answer of its previous request: the answer that the loader sends before it starts
// the firmware is never cut by a format change.  A 0x80 or an 'S' waits until the
// bytes before it reached the device, so that the device's state tells a line
// sequence from data inside a frame.
//
// Thread safety: one thread uses a bridge; forwardAnswers runs on another.
#pragma once

#include "platform/comm/comm.h"
#include "sim/quillon_sim.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace simpty {

class DeviceBridge {
public:
    // `port` is an open handle on `device`; both outlive the bridge.
    DeviceBridge(sim::QuillonSim& device, platform::CommDevice& port, bool followLoader,
                 bool paced = false);

    // Sets the port to the firmware's format with both lines on (RST high, TEST low).
    bool start();

    // Hands the host's bytes to the device one at a time and appends its answers.
    bool pass(const uint8_t* data, std::size_t count, std::vector<uint8_t>& answer);

private:
    bool passByte(uint8_t byte, std::vector<uint8_t>& answer);
    bool collect(std::vector<uint8_t>& answer);
    bool apply();
    bool setLines(bool dtr, bool rts);
    bool enterLoader();
    bool restartFirmware();
    // Takes the format the device listens in now.
    bool followMode();

    sim::QuillonSim& device_;
    platform::CommDevice& port_;
    bool followLoader_;
    bool paced_;
    platform::LineSettings line_;
};

// Paced: writes what the device sends on `port` to `fd` as it arrives, until `stop`
// is set (seen within 50 ms) or `fd` fails.
void forwardAnswers(platform::CommDevice& port, int fd, const std::atomic<bool>& stop);

}  // namespace simpty
