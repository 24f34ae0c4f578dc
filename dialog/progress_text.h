// The loader's passes as the window shows them: how far the image has been sent in
// the pass that runs (the loader's count of image characters read, turned into data
// bytes), what that is of the whole run (programming, and verifying when it runs,
// each sending the image once), and the time left at the rate so far; and the bar's
// text that says so ("45 %  12000 of 27000 bytes  0:32 left").
//
// Threading: CharsRead may be called from the loader's thread while the window's
// thread reads the state; every other call comes from one thread at a time.
#pragma once

#include "flavour/build_flavour.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// What the window shows of the passes at one moment.
struct TransferState {
    int permille = 0;             // of all passes of the run, 0 ... 1000
    uint32_t bytesSent = 0;       // data bytes of the image in the pass that runs
    uint32_t bytesTotal = 0;      // data bytes of the image
    std::optional<uint32_t> secondsLeft;  // none until bytes have been sent
};

class TransferMeter {
public:
    // A run's passes are ahead: the image text they send, and how many passes send it
    // (1: programming; 2: and verifying).  Shows 0 until the first pass starts.
    void Begin(std::string_view imageText, int passes);
    // Pass `pass` (0 programming, 1 verifying) starts at `nowMs` (a tick count).
    void StartPass(int pass, uint32_t nowMs);
    // The loader's count of the image's characters read in the pass that runs.
    void CharsRead(int chars);
    // The run's passes are over (or never came): the meter is idle.
    void End();
    bool Active() const;
    // The state at `nowMs`; with every pass done when `finished`.
    TransferState At(uint32_t nowMs, bool finished = false) const;

private:
    mutable std::mutex mutex_;
    bool active_ = false;
    int passes_ = 1;
    int pass_ = -1;  // none started yet
    uint32_t firstStartMs_ = 0;
    std::size_t chars_ = 0;
    // The offset just past each data value of the image text, in order.
    std::vector<std::size_t> valueEnds_;
};

// `format` (%1 the percent, %2 the bytes sent, %3 the image's bytes, %4 the time
// left as m:ss, "--:--" while unknown) filled from `state`.
std::string ProgressText(const std::string& format, const TransferState& state);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
