// The simulated firmware's command protocol.
#include "sim/firmware_protocol.h"

#include <algorithm>

namespace sim {

namespace {
constexpr std::size_t kMaxCommand = 200;
}

std::optional<std::string> readStoredSerial(const Msp430Memory& memory) {
    if (memory.read(kSerialAddress) == 0xFF) return std::nullopt;
    std::string s;
    for (std::size_t i = 0; i < kMaxSerialLength; ++i) {
        const uint8_t b = memory.read(static_cast<uint16_t>(kSerialAddress + i));
        if (b == 0x00 || b == 0xFF) break;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

std::size_t storeSerial(Msp430Memory& memory, const std::string& serial) {
    memory.eraseSegment(kSerialAddress);
    std::vector<uint8_t> bytes(serial.begin(),
                               serial.begin() + static_cast<std::ptrdiff_t>(
                                   std::min(serial.size(), kMaxSerialLength)));
    bytes.push_back(0x00);
    return memory.write(kSerialAddress, bytes);
}

std::optional<Reply> FirmwareProtocol::onByte(uint8_t byte, DeviceCore& core) {
    // Hunt for "S{", then collect up to the closing brace.
    if (pending_.empty()) {
        if (byte == 'S') pending_.push_back('S');
        return std::nullopt;
    }
    if (pending_.size() == 1 && byte != '{') {
        pending_ = byte == 'S' ? "S" : "";
        return std::nullopt;
    }
    pending_.push_back(static_cast<char>(byte));
    if (byte == '}') {
        const std::string body = pending_.substr(2, pending_.size() - 3);
        pending_.clear();
        ++core.stats.firmwareCommands;
        return handle(body, core);
    }
    if (pending_.size() > kMaxCommand) pending_.clear();
    return std::nullopt;
}

std::optional<Reply> FirmwareProtocol::handle(const std::string& body, DeviceCore& core) {
    if (core.faults.firmwareSilent) return std::nullopt;
    if (body == "10,3") return line(core.config.model, core);
    if (body == "10,r") {
        if (core.faults.noSerialAnswer) return std::nullopt;
        if (core.faults.serialAnswerOnce) {
            Reply r = line(*core.faults.serialAnswerOnce, core);
            r.lineError = core.faults.serialAnswerOnceLineError;
            core.faults.serialAnswerOnce.reset();
            return r;
        }
        if (core.faults.serialAnswer) return line(*core.faults.serialAnswer, core);
        return line(readStoredSerial(core.memory).value_or(""), core);
    }
    if (body.rfind("10,w,", 0) == 0) {
        if (core.faults.lateSerialEcho) {
            // Real time, paced or not: the echo is late by the wall clock.
            Reply r = line(body.substr(5), core);
            r.busyNs += uint64_t{core.faults.lateSerialEchoMs} * 1'000'000u;
            return r;
        }
        if (core.faults.ignoreSerialWrites > 0) {
            if (core.faults.ignoreSerialWrites != UINT32_MAX) --core.faults.ignoreSerialWrites;
            return line("OK", core);
        }
        const std::size_t programmed = storeSerial(core.memory, body.substr(5));
        core.faults.serialAnswer.reset();  // the stored number answers from now on
        ++core.stats.serialWrites;
        Reply r = line("OK", core);
        r.busyNs += core.usToNs(core.config.flash.segmentEraseUs +
                                uint64_t{core.config.flash.byteProgramUs} * programmed);
        return r;
    }
    return std::nullopt;
}

Reply FirmwareProtocol::line(const std::string& payload, const DeviceCore& core) const {
    // Sized once: lead, payload, the two trail bytes and the line end.
    Reply r;
    r.bytes.resize(payload.size() + 4);
    r.bytes[0] = static_cast<uint8_t>(core.config.replyLead);
    std::copy(payload.begin(), payload.end(), r.bytes.begin() + 1);
    r.bytes[payload.size() + 1] = static_cast<uint8_t>(core.config.replyTrail1);
    r.bytes[payload.size() + 2] = static_cast<uint8_t>(core.config.replyTrail2);
    r.bytes[payload.size() + 3] = '\n';
    r.busyNs = core.usToNs(core.config.commandUs);
    return r;
}

}  // namespace sim
