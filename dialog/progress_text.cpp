#include "dialog/progress_text.h"

#include "dialog/wizard_presenter.h"
#include "upgrade/firmware_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

void TransferMeter::Begin(std::string_view imageText, int passes) {
    std::lock_guard lock(mutex_);
    valueEnds_ = upgrade::DataValueEnds(imageText);
    passes_ = std::max(1, passes);
    pass_ = -1;
    chars_ = 0;
    active_ = true;
}

void TransferMeter::StartPass(int pass, uint32_t nowMs) {
    std::lock_guard lock(mutex_);
    if (pass_ < 0) firstStartMs_ = nowMs;
    pass_ = std::clamp(pass, 0, passes_ - 1);
    chars_ = 0;
}

void TransferMeter::CharsRead(int chars) {
    std::lock_guard lock(mutex_);
    // Before a pass of the image (the loader's patch reports its own), nothing moves.
    if (pass_ >= 0) chars_ = static_cast<std::size_t>(std::max(chars, 0));
}

void TransferMeter::End() {
    std::lock_guard lock(mutex_);
    active_ = false;
}

bool TransferMeter::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

TransferState TransferMeter::At(uint32_t nowMs, bool finished) const {
    std::lock_guard lock(mutex_);
    TransferState state;
    const uint64_t total = valueEnds_.size();
    state.bytesTotal = static_cast<uint32_t>(total);
    const uint64_t all = total * static_cast<uint64_t>(passes_);
    if (finished) {
        state.permille = 1000;
        state.bytesSent = state.bytesTotal;
        state.secondsLeft = 0;
        return state;
    }
    if (pass_ < 0 || total == 0) return state;
    const uint64_t sent = static_cast<uint64_t>(
        std::upper_bound(valueEnds_.begin(), valueEnds_.end(), chars_) - valueEnds_.begin());
    state.bytesSent = static_cast<uint32_t>(sent);
    const uint64_t done = static_cast<uint64_t>(pass_) * total + sent;
    state.permille = static_cast<int>(done * 1000 / all);
    // The rate so far, over every pass since the first began.
    const uint64_t elapsedMs = static_cast<uint32_t>(nowMs - firstStartMs_);
    if (done > 0 && elapsedMs > 0) {
        state.secondsLeft = static_cast<uint32_t>((all - done) * elapsedMs / done / 1000);
    }
    return state;
}

std::string ProgressText(const std::string& format, const TransferState& state) {
    char left[16] = "--:--";
    if (state.secondsLeft) {
        std::snprintf(left, sizeof left, "%u:%02u", static_cast<unsigned>(*state.secondsLeft / 60),
                      static_cast<unsigned>(*state.secondsLeft % 60));
    }
    return FillPlaceholders(format, {std::to_string(state.permille / 10), std::to_string(state.bytesSent),
                                     std::to_string(state.bytesTotal), left});
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
