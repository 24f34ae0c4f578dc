// The loader model (see fake_bsl.h).
#include "tests/support/fake_bsl.h"

#include <algorithm>

namespace fake {

// The line calls back into this object through the captured pointer, so it has to stay alive and
// in place while a device waits on the line. Memory starts as erased flash, 0xFF throughout.
FakeBsl::FakeBsl(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {
    memory.fill(0xFF);
    line_->onWaitInput = [this](FakeLine& l, std::size_t) { answer(l); };
}

// XOR of the little-endian 16-bit words, inverted; an odd last byte is left out. For 80 00 02 02
// 01 02 the words 0x0080, 0x0202 and 0x0201 give 0x0083, inverted 0xFF7C, sent as 7C FF.
uint16_t FakeBsl::checksum(const std::vector<uint8_t>& bytes) {
    uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum ^= bytes[i] | (bytes[i + 1] << 8);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> FakeBsl::dataFrame(const std::vector<uint8_t>& data) {
    // Sized once for header, data and checksum; the checksum covers the others.
    std::vector<uint8_t> frame(4 + data.size() + 2);
    frame[0] = 0x80;
    frame[1] = 0x00;
    // The length is one byte, sent twice, so a frame carries at most 255 data bytes.
    frame[2] = frame[3] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.begin() + 4);
    const uint16_t sum = checksum({frame.begin(), frame.end() - 2});
    frame[frame.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
    frame[frame.size() - 1] = static_cast<uint8_t>(sum >> 8);
    return frame;
}

std::vector<Frame> FakeBsl::framesOf(uint8_t command) const {
    std::vector<Frame> out;
    for (const Frame& f : frames) {
        if (f.command == command) out.push_back(f);
    }
    return out;
}

void FakeBsl::answer(FakeLine& line) {
    const std::vector<uint8_t> written = line.written();
    // Fewer bytes than already consumed means the test cleared the written log, so reading starts
    // again at its beginning.
    if (consumed_ > written.size()) consumed_ = 0;
    std::vector<uint8_t> pending(written.begin() + static_cast<std::ptrdiff_t>(consumed_), written.end());
    if (pending.size() == 1 && pending[0] == 0x80) {
        consumed_ = written.size();
        ++syncs;
        if (syncAnswer) line.feed({*syncAnswer});
        return;
    }
    const bool frameStart = pending.size() >= 4 && pending[0] == 0x80;
    // The length byte counts what follows the four header bytes, and two checksum bytes come
    // after: a length of 4 makes a frame of 10.
    const std::size_t total = frameStart ? pending[2] + 6u : 0;
    if (!frameStart || pending.size() < total) {
        // Not a whole frame (the client stopped early): a sync written after it is
        // still answered.
        if (!pending.empty() && pending.back() == 0x80) {
            consumed_ = written.size();
            ++syncs;
            if (syncAnswer) line.feed({*syncAnswer});
        }
        return;
    }
    // Takes one frame per wait; bytes written after it stay pending for the next one.
    consumed_ += total;
    Frame frame;
    frame.bytes.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
    frame.command = pending[1];
    frame.address = static_cast<uint16_t>(pending[4] | (pending[5] << 8));
    frame.length = static_cast<uint16_t>(pending[6] | (pending[7] << 8));
    frame.data.assign(pending.begin() + 8, pending.begin() + static_cast<std::ptrdiff_t>(total - 2));
    std::vector<uint8_t> covered(frame.bytes.begin(), frame.bytes.end() - 2);
    const uint16_t sum = checksum(covered);
    // The result is only recorded for the test to look at. A frame with a wrong checksum is
    // answered like any other.
    frame.checksumOk = frame.bytes[total - 2] == (sum & 0xFF) && frame.bytes[total - 1] == (sum >> 8);
    frames.push_back(frame);
    // A scripted reply replaces the model entirely: a write or mass erase answered this way leaves
    // memory as it was.
    if (!scriptedReplies.empty()) {
        line.feed(scriptedReplies.front());
        scriptedReplies.pop_front();
        return;
    }
    line.feed(modelReply(frame));
}

std::vector<uint8_t> FakeBsl::modelReply(const Frame& frame) {
    switch (frame.command) {
    case 0x10:
        return {static_cast<uint8_t>(passwordAccepted ? 0x90 : 0xA0)};
    case 0x12:
        for (std::size_t i = 0; i < frame.data.size(); ++i) {
            // Writing 0x3C over 0xF0 leaves 0x30. The address wraps, so 0xFFFF is followed by
            // 0x0000.
            memory[(frame.address + i) & 0xFFFF] &= frame.data[i];  // flash only clears bits
        }
        return {0x90};
    case 0x14: {
        std::vector<uint8_t> data;
        for (std::size_t i = 0; i < frame.length; ++i) data.push_back(memory[(frame.address + i) & 0xFFFF]);
        return dataFrame(data);
    }
    case 0x18:
        memory.fill(0xFF);
        return {0x90};
    case 0x1A:
        return {0x90};
    default:
        return {0xA0};
    }
}

}  // namespace fake
