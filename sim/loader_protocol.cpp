// The simulated MSP430 bootstrap loader.
#include "sim/loader_protocol.h"

#include "sim/bsl_frame.h"
#include "sim/loader_patch.h"

namespace sim {

namespace {

constexpr uint16_t kOldLoaderLimit = 0x0110;   // this version and older need the patch
constexpr uint16_t kNewCommandsFrom = 0x0150;  // erase check and the version command
constexpr uint8_t kAnswer70 = 0x70;
constexpr std::size_t kPasswordLength = 32;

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
    case bsl::kCmdEraseSegment: return eraseSegment(address, length, core);
    case bsl::kCmdEraseCheck:
        if (core.config.loaderVersion < kNewCommandsFrom) return nak(core);
        return eraseCheck(address, length, core);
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
    const unsigned request = ++core.counters.massEraseRequests;
    if (core.faults.failMassErase != 0 && request == core.faults.failMassErase) return nak(core);
    Reply r;
    switch (mode) {
    case bsl::kEraseAllMode:
        core.memory.eraseInfo();
        core.memory.eraseMain();
        ++core.stats.massErases;
        r = Reply{{bsl::kAck}, core.usToNs(core.config.flash.massEraseUs), false};
        break;
    case bsl::kEraseMainMode:  // the address is not looked at: main flash
        core.memory.eraseMain();
        ++core.stats.massErases;
        r = Reply{{bsl::kAck}, core.usToNs(core.config.flash.massEraseUs), false};
        break;
    case bsl::kEraseSegmentMode: r = eraseSegment(address, mode, core); break;
    default: return nak(core);
    }
    const uint32_t lose = core.faults.loseMassEraseAck;
    if (r.bytes == std::vector<uint8_t>{bsl::kAck} && lose != 0 && (lose == UINT32_MAX || request == lose))
        r.bytes.clear();  // erased all the same; the acknowledge never arrives
    return r;
}

Reply LoaderProtocol::eraseSegment(uint16_t address, uint16_t mode, DeviceCore& core) {
    // The mode goes to the flash controller; the dummy write at the address starts
    // the erase, so the address must lie in flash whatever the mode.
    if (!isFlash(address)) return nak(core);
    switch (mode) {
    case bsl::kEraseSegmentMode:
        core.memory.eraseSegment(address);
        ++core.stats.segmentErases;
        return Reply{{bsl::kAck}, core.usToNs(core.config.flash.segmentEraseUs), false};
    case bsl::kEraseMainMode:
        if (regionOf(address) == Region::InfoFlash) core.memory.eraseInfo();
        else core.memory.eraseMain();
        break;
    case bsl::kEraseAllMode:
        core.memory.eraseInfo();
        core.memory.eraseMain();
        break;
    default: return nak(core);
    }
    ++core.stats.massErases;
    return Reply{{bsl::kAck}, core.usToNs(core.config.flash.massEraseUs), false};
}

Reply LoaderProtocol::eraseCheck(uint16_t address, uint16_t length, DeviceCore& core) {
    if (address + uint32_t{length} > 0x10000u) return nak(core);
    for (uint32_t a = address; a < address + uint32_t{length}; ++a) {
        if (core.memory.read(static_cast<uint16_t>(a)) == 0xFF) continue;
        const auto next = static_cast<uint16_t>(a + 1);
        core.memory.poke(bsl::kEraseCheckErrorAddress,
                         {static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8)});
        return nak(core);
    }
    return ack();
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
    if (core.config.loaderVersion < kNewCommandsFrom) return nak(core);
    // The top of the ROM: chip identity at bytes 0-1, the version at bytes 10-11.
    Reply r{bsl::dataFrame(core.memory.read(kIdentityAddress, kIdentityLength)), 0, false};
    if (core.faults.badReplyChecksum) r.bytes.back() ^= 0x5A;
    return r;
}

}  // namespace sim
