// The simulated MSP430 bootstrap loader.
#include "sim/loader_protocol.h"

#include "sim/bsl_frame.h"
#include "sim/loader_patch.h"

namespace sim {

namespace {

constexpr uint16_t kOldLoaderLimit = 0x0110;   // this version and older need the patch
constexpr uint16_t kVersionCommandFrom = 0x0160;
constexpr uint8_t kAnswer70 = 0x70;
constexpr std::size_t kPasswordLength = 32;
constexpr uint8_t kChipIdHigh = 0xF1, kChipIdLow = 0x49;

Reply single(uint8_t b) { return Reply{{b}, 0, false}; }

Reply nak(DeviceCore& core) {
    ++core.stats.naksSent;
    return single(bsl::kNak);
}

Reply ack() { return single(bsl::kAck); }

bool triggered(const std::optional<CommandTrigger>& t, uint8_t cmd, unsigned& seen) {
    if (!t || t->command != cmd) return false;
    return seen++ >= t->after;
}

}  // namespace

void LoaderProtocol::restart() {
    rx_ = Rx::WaitSync;
    frame_.clear();
    locked_ = true;
    patchArmed_ = false;
}

std::optional<Reply> LoaderProtocol::onByte(uint8_t byte, DeviceCore& core) {
    switch (rx_) {
    case Rx::WaitSync:
        if (byte != bsl::kSync) return std::nullopt;
        if (core.faults.syncLostAfter && core.counters.syncs >= *core.faults.syncLostAfter)
            return std::nullopt;
        ++core.counters.syncs;
        ++core.stats.syncsAnswered;
        rx_ = Rx::WaitHeader;
        return ack();
    case Rx::WaitHeader:
        if (byte != bsl::kHeader) {
            rx_ = Rx::WaitSync;
            return std::nullopt;
        }
        frame_.assign(1, byte);
        rx_ = Rx::Frame;
        break;
    case Rx::Frame:
        frame_.push_back(byte);
        break;
    }

    if (core.faults.answerEarlyAfter && frame_.size() == *core.faults.answerEarlyAfter) {
        rx_ = Rx::WaitSync;
        return single(core.faults.earlyAnswerByte);
    }
    if (frame_.size() == 4) {
        const uint8_t l1 = frame_[2], l2 = frame_[3];
        if (l1 != l2 || (l1 & 1u) || l1 < 4) {  // refused before the rest arrives
            rx_ = Rx::WaitSync;
            ++core.stats.framesRejected;
            return nak(core);
        }
    }
    if (frame_.size() < 4 || frame_.size() < 4u + frame_[2] + 2u) return std::nullopt;

    rx_ = Rx::WaitSync;
    const std::size_t body = 4u + frame_[2];
    const uint16_t expected = bsl::checksum(frame_.data(), body);
    const uint16_t got = static_cast<uint16_t>(frame_[body] | (frame_[body + 1] << 8));
    if (got != expected) {
        ++core.stats.framesRejected;
        return nak(core);
    }
    ++core.stats.framesAccepted;
    const uint8_t cmd = frame_[1];
    const auto address = static_cast<uint16_t>(frame_[4] | (frame_[5] << 8));
    const auto length = static_cast<uint16_t>(frame_[6] | (frame_[7] << 8));
    const std::vector<uint8_t> data(frame_.begin() + 8, frame_.begin() + static_cast<std::ptrdiff_t>(body));
    return execute(cmd, address, length, data, core);
}

Reply LoaderProtocol::execute(uint8_t cmd, uint16_t address, uint16_t length,
                              const std::vector<uint8_t>& data, DeviceCore& core) {
    if (triggered(core.faults.nakCommand, cmd, core.counters.nakCommandSeen)) return nak(core);
    if (triggered(core.faults.answer70Command, cmd, core.counters.answer70CommandSeen))
        return single(kAnswer70);

    switch (cmd) {
    case bsl::kCmdPassword: {
        if (core.faults.refusePassword || data.size() < kPasswordLength) return nak(core);
        if (core.memory.read(kVectorStart, kPasswordLength) !=
            std::vector<uint8_t>(data.begin(), data.begin() + kPasswordLength))
            return nak(core);
        locked_ = false;
        ++core.stats.passwordsAccepted;
        return ack();
    }
    case bsl::kCmdMassErase: return massErase(address, length, core);
    case bsl::kCmdVersion: return version(core);
    default: break;
    }
    if (locked_) return nak(core);

    switch (cmd) {
    case bsl::kCmdEraseSegment:
        if (!core.memory.eraseSegment(address)) return nak(core);
        ++core.stats.segmentErases;
        return Reply{{bsl::kAck}, core.usToNs(core.config.flash.segmentEraseUs), false};
    case bsl::kCmdWriteBlock:
        if (data.size() != length || address + length > 0x10000u) return nak(core);
        if (blockedWithoutPatch(address, length, core)) return nak(core);
        return writeBlock(address, data, core);
    case bsl::kCmdReadBlock:
        if (length == 0 || length > bsl::kMaxReadLength || address + length > 0x10000u)
            return nak(core);
        if (blockedWithoutPatch(address, length, core)) return nak(core);
        return readBlock(address, length, core);
    case bsl::kCmdLoadPc: return loadPc(address, core);
    default: return nak(core);
    }
}

bool LoaderProtocol::blockedWithoutPatch(uint16_t address, uint16_t length, const DeviceCore& core) {
    const bool armed = patchArmed_;
    patchArmed_ = false;
    return core.config.loaderVersion <= kOldLoaderLimit && touchesFlash(address, length) && !armed;
}

Reply LoaderProtocol::massErase(uint16_t address, uint16_t mode, DeviceCore& core) {
    ++core.counters.massEraseRequests;
    if (core.faults.failMassErase != 0 && core.counters.massEraseRequests == core.faults.failMassErase)
        return nak(core);
    switch (mode) {
    case bsl::kEraseAllMode: core.memory.eraseInfo(); [[fallthrough]];
    case bsl::kEraseMainMode: core.memory.eraseMain(); break;
    case bsl::kEraseSegmentMode:
        if (!core.memory.eraseSegment(address)) return nak(core);
        ++core.stats.segmentErases;
        return Reply{{bsl::kAck}, core.usToNs(core.config.flash.segmentEraseUs), false};
    default: return nak(core);
    }
    ++core.stats.massErases;
    return Reply{{bsl::kAck}, core.usToNs(core.config.flash.massEraseUs), false};
}

Reply LoaderProtocol::writeBlock(uint16_t address, const std::vector<uint8_t>& data, DeviceCore& core) {
    const std::size_t programmed = core.memory.write(address, data);
    ++core.stats.blocksWritten;
    return Reply{{bsl::kAck}, core.usToNs(uint64_t{core.config.flash.byteProgramUs} * programmed), false};
}

Reply LoaderProtocol::readBlock(uint16_t address, uint16_t length, DeviceCore& core) {
    Reply r{bsl::dataFrame(core.memory.read(address, length)), 0, false};
    if (core.faults.badReplyChecksum) r.bytes.back() ^= 0x5A;
    ++core.stats.blocksRead;
    return r;
}

Reply LoaderProtocol::loadPc(uint16_t address, DeviceCore& core) {
    if (address == bsl::kLoaderEntry) {
        restart();
        return ack();
    }
    if (address == bsl::kPatchAddress) {
        if (!patchPresent(core.memory)) return nak(core);
        patchArmed_ = true;
        return ack();
    }
    const bool programmed = isFlash(address) && address < 0xFFFF &&
                            (core.memory.read(address) & core.memory.read(address + 1)) != 0xFF;
    if (!programmed) return nak(core);
    Reply r = ack();
    r.startApplication = true;
    return r;
}

Reply LoaderProtocol::version(DeviceCore& core) {
    if (core.config.loaderVersion < kVersionCommandFrom) return nak(core);
    // Chip identification, then zeros, with the loader version at offsets 10-11.
    std::vector<uint8_t> data(16, 0x00);
    data[0] = kChipIdHigh;
    data[1] = kChipIdLow;
    data[10] = static_cast<uint8_t>(core.config.loaderVersion >> 8);
    data[11] = static_cast<uint8_t>(core.config.loaderVersion & 0xFF);
    Reply r{bsl::dataFrame(data), 0, false};
    if (core.faults.badReplyChecksum) r.bytes.back() ^= 0x5A;
    return r;
}

}  // namespace sim
