// CMySerial1, transport: opening and closing the loader port, the entry sequence,
// the sync handshake, and sending one framed command and reading its reply.  The
// frame format and the loader's answers are in bsl_protocol.h.
#include "serial/bsl_client.h"

#include "platform/system/clock.h"
#include "serial/bsl_protocol.h"
#include "serial/comm_state.h"
#include "serial/device_path.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

using namespace comkit::bsl;

namespace {

constexpr int kSyncAttempts = 3;
// The least a sync answer is awaited.
constexpr uint32_t kSyncWaitMs = 100;
constexpr uint32_t kResetPauseMs = 250;
// Added to every wait computed from the measured round trip: scheduling, a busy host.
constexpr uint32_t kMarginMs = 50;
// A line that never falls quiet is read for at most this many late windows.
constexpr uint32_t kSettleWindows = 4;
// Bits per character at 8E1: start, eight data bits, parity, stop.
constexpr uint32_t kBitsPerByte = 11;

uint32_t clampMs(uint64_t ms) {
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

constexpr uint32_t kPurgeTransmit = platform::kPurgeTxAbort | platform::kPurgeTxClear;
constexpr uint32_t kPurgeReceive = platform::kPurgeRxAbort | platform::kPurgeRxClear;

}  // namespace

#ifdef COMKIT_LINKED_IN
CMySerial1::CMySerial1(CProgressOwner* owner) noexcept : ownerDialog(owner) {}
#else
CMySerial1::CMySerial1() noexcept = default;
#endif

// The port is closed by comDone or signOff; an object deleted with its port open
// still releases the device (the unique_ptr).
CMySerial1::~CMySerial1() = default;

uint16_t CMySerial1::frameChecksum(const uint8_t* bytes, std::size_t count) noexcept {
    uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        sum ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return static_cast<uint16_t>(~sum);
}

void CMySerial1::closeDevice() noexcept {
    if (device_) device_->close();
    device_.reset();
}

#ifdef COMKIT_LINKED_IN
int CMySerial1::comInit(const std::string& portName, uint32_t timeout, int32_t waitFactor) noexcept {
    const char* name = portName.c_str();
#else
int CMySerial1::comInit(const char* portName, uint32_t timeout, int32_t waitFactor) noexcept {
    const char* name = portName ? portName : "";
#endif
    timeoutMs = timeout;
    replyWaitFactor = waitFactor;
    roundTripMs_ = 0;
    lineUnsettled_ = false;
    closeDevice();
    try {
        openFailure = platform::CommFailure{};
        device_ = platform::openCommDevice(comkit::devicePathFor(name), &openFailure);
    } catch (...) {
        device_.reset();
    }
    auto fail = [this](int code) {
        closeDevice();
        comHandle = nullptr;
        lastError = code;
        return code;
    };
    if (!device_) return fail(comkit::kBslOpenFailed);
    comHandle = device_.get();

    if (!device_->setQueueSizes(kQueueBytes, kQueueBytes)) return fail(comkit::kBslOpenFailed);
    // No time-outs: every read is issued only for bytes already queued.
    if (!device_->getTimeouts(savedTimeouts) || !device_->setTimeouts(platform::Timeouts{})) {
        return fail(comkit::kBslOpenFailed);
    }
    // Nothing here waits for events; the mask is what the loader port has always used.
    device_->setEventMask(platform::kEventRxChar | platform::kEventRxFlag |
                          platform::kEventTxEmpty | platform::kEventError);
    if (!comkit::readCommState(*device_, comState)) return fail(comkit::kBslOpenFailed);

    // The loader's line: 9600 bit/s, 8 data bits, even parity, one stop bit.
    comState.baudRate = 9600;
    comState.byteSize = 8;
    comState.parity = platform::Parity::Even;
    comState.stopBits = platform::StopBits::One;
    comState.errorChar = 0xFF;
    comState.binaryMode = 1;
    comState.parityCheck = 1;
    comState.ctsOutFlow = 0;
    comState.dsrOutFlow = 0;
    comState.dtrControl = comkit::kDtrControlEnable;
    comState.xonXoffOut = 0;
    comState.xonXoffIn = 0;
    comState.errorCharReplace = 0;
    comState.nullStrip = 0;
    comState.rtsControl = comkit::kRtsControlEnable;
    if (!comkit::writeCommState(*device_, comState)) return fail(comkit::kBslLineSettings);

    device_->purge(kPurgeTransmit);
    device_->purge(kPurgeReceive);
    lastError = comkit::kBslOk;
    return comkit::kBslOk;
}

int CMySerial1::comDone() noexcept {
    if (!device_) {
        lastError = comkit::kBslCloseFailed;
        return comkit::kBslCloseFailed;
    }
    device_->waitOutputDrained(std::chrono::milliseconds(timeoutMs));
    device_->purge(kPurgeTransmit);
    device_->purge(kPurgeReceive);
    device_->setTimeouts(savedTimeouts);
    const bool closed = device_->close();
    device_.reset();  // comHandle keeps its value, as callers may still test it
    lastError = closed ? comkit::kBslOk : comkit::kBslCloseFailed;
    return lastError;
}

void CMySerial1::bslReset(int invoke) noexcept {
    if (!device_) return;
    // DTR drives the device's reset input and RTS its TEST input.  With reset held,
    // two TEST pulses and reset released while TEST is high start the ROM loader;
    // reset released with TEST untouched starts the application.  Each step writes the
    // whole line state, which changes the line at once.
    auto setLines = [this](uint8_t dtr, uint8_t rts) {
        comState.dtrControl = dtr;
        comState.rtsControl = rts;
        comkit::writeCommState(*device_, comState);
    };
    constexpr uint8_t on = comkit::kDtrControlEnable;
    constexpr uint8_t off = comkit::kDtrControlDisable;
    setLines(on, comState.rtsControl);
    setLines(on, on);
    platform::clock().sleepMs(kResetPauseMs);
    setLines(off, on);
    if (invoke != 0) {
        setLines(off, on);
        setLines(off, off);
        setLines(off, on);
        setLines(off, off);
        setLines(on, off);
        setLines(on, on);
    } else {
        setLines(on, on);
    }
    platform::clock().sleepMs(kResetPauseMs);
    device_->purge(platform::kPurgeTxClear);
    device_->purge(platform::kPurgeRxClear);
}

std::size_t CMySerial1::waitRxCount(std::size_t count, uint32_t timeout) noexcept {
    // Blocks on the device until the bytes are there or the time is up.
    const std::size_t queued = device_->waitInput(count, std::chrono::milliseconds(timeout));
    comStatus.inQueue = static_cast<uint32_t>(std::min<std::size_t>(queued, UINT32_MAX));
    return queued;
}

uint32_t CMySerial1::lineTimeMs(std::size_t bytes) const noexcept {
    const uint64_t baud = comState.baudRate != 0 ? comState.baudRate : 9600;
    return clampMs((static_cast<uint64_t>(bytes) * kBitsPerByte * 1000 + baud - 1) / baud);
}

// How long an answer may still come: the reply wait the caller gave, or twice the
// measured round trip and a margin when that is longer.  A sync is awaited this long
// before another is sent.
uint32_t CMySerial1::lateWindowMs() const noexcept {
    const uint64_t replyWait = static_cast<uint64_t>(timeoutMs) *
                               static_cast<uint64_t>(std::max<int32_t>(replyWaitFactor, 0));
    const uint64_t measured = 2ull * roundTripMs_ + lineTimeMs(1) + kMarginMs;
    return clampMs(std::max<uint64_t>({kSyncWaitMs, replyWait, roundTripMs_ ? measured : 0}));
}

// The wait for the first byte of a reply to a frame of `bytesSent` bytes: the reply
// wait, or, on a slow link, the round trip, the frame's time on the wire (its last
// bytes may still be queued) and a margin.
uint32_t CMySerial1::replyWaitMs(std::size_t bytesSent) const noexcept {
    const uint64_t replyWait = static_cast<uint64_t>(timeoutMs) *
                               static_cast<uint64_t>(std::max<int32_t>(replyWaitFactor, 0));
    const uint64_t measured = 2ull * roundTripMs_ + lineTimeMs(bytesSent) + kMarginMs;
    return clampMs(std::max<uint64_t>(replyWait, roundTripMs_ ? measured : 0));
}

void CMySerial1::noteRoundTrip(uint32_t ms) noexcept {
    // One long answer keeps the waits long for a while; short ones bring them down
    // slowly.
    roundTripMs_ = std::max(ms, roundTripMs_ - roundTripMs_ / 8);
}

void CMySerial1::settleLine() noexcept {
    // What an earlier request still has on the way is read and dropped, until nothing
    // has come for a whole late window.
    const uint32_t quiet = lateWindowMs();
    const uint32_t start = platform::clock().tickCountMs();
    uint8_t dropped[64];
    for (;;) {
        for (int got; (got = device_->read(dropped, sizeof dropped)) > 0;) trace(false, dropped, got);
        if (waitRxCount(1, quiet) == 0) break;
        if (platform::clock().tickCountMs() - start >= quiet * kSettleWindows) break;
    }
    device_->purge(platform::kPurgeRxClear);
    lineUnsettled_ = false;
}

int CMySerial1::syncLoader() noexcept {
    if (!device_) return comkit::kBslSyncFailed;
    bool unanswered = false;  // the last sync sent had no answer within its wait
    uint32_t sent = 0;
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        uint8_t answer = 0;
        // An answer that came just after the wait ended is that sync's answer still:
        // the loader now waits for a frame, and another 0x80 would start one.
        if (unanswered && device_->read(&answer, 1) == 1) {
            trace(false, &answer, 1);
            if (answer == kSyncAnswer) {
                noteRoundTrip(platform::clock().tickCountMs() - sent);
                return comkit::kBslOk;
            }
            lineUnsettled_ = true;
        }
        if (lineUnsettled_) settleLine();
        device_->purge(platform::kPurgeRxClear);
        // The loader takes a second 0x80 after an answered sync for a frame's header:
        // the answer to this one is awaited as long as it may still come.
        const uint32_t wait = lateWindowMs();
        sent = platform::clock().tickCountMs();
        const uint8_t sync = kFrameHeader;
        device_->write(&sync, 1);
        trace(true, &sync, 1);
        unanswered = waitRxCount(1, wait) < 1;
        if (!unanswered) {
            const bool read = device_->read(&answer, 1) == 1;
            if (read) trace(false, &answer, 1);
            if (read && answer == kSyncAnswer) {
                noteRoundTrip(platform::clock().tickCountMs() - sent);
                return comkit::kBslOk;
            }
            // Not the sync's answer: more of whatever sent it may follow.
            lineUnsettled_ = true;
        }
    }
    return comkit::kBslSyncFailed;
}

int CMySerial1::readReplyHeader(uint8_t& kind, uint32_t timeout) noexcept {
    uint8_t byte = 0;
    if (waitRxCount(1, timeout) < 1 || device_->read(&byte, 1) != 1) {
        kind = 0;
        lastError = comkit::kBslNoReply;
        return comkit::kBslNoReply;
    }
    // A data frame is told whole, once its rest is read.
    if ((byte & 0xF0) != kDataFrame) trace(false, &byte, 1);
    kind = byte & 0xF0;  // the low four bits carry nothing we use
    return comkit::kBslOk;
}

int CMySerial1::readReplyFrame() noexcept {
    // The rest of a frame follows its first byte at the line's pace: the time-out,
    // and the bytes' own time on the wire for long frames.
    rxFrame[0] = kFrameHeader;
    std::size_t got = 1;  // of rxFrame, told when the frame ends
    struct Told {
        const CMySerial1& self;
        std::size_t& got;
        ~Told() { self.trace(false, self.rxFrame, got); }
    } told{*this, got};
    if (waitRxCount(3, timeoutMs + lineTimeMs(3)) < 3) return comkit::kBslCommError;
    const int head = device_->read(&rxFrame[1], 3);
    got += head > 0 ? static_cast<std::size_t>(head) : 0;
    if (head != 3) return comkit::kBslCommError;
    if (rxFrame[2] > kMaxReplyLength || rxFrame[3] > kMaxReplyLength) {
        // More than the reply buffers hold: refused, and nothing of it is copied, so
        // rxFrame's length never promises more than its buffer holds.
        trace(false, rxFrame, got);
        got = 0;
        rxFrame[2] = 0;
        rxFrame[3] = 0;
        return comkit::kBslCommError;
    }
    if (rxFrame[1] != 0 || rxFrame[2] != rxFrame[3]) return comkit::kBslCommError;
    const std::size_t length = rxFrame[2];
    const std::size_t rest = length + 2;
    if (waitRxCount(rest, timeoutMs + lineTimeMs(rest)) < rest) return comkit::kBslCommError;
    const int body = device_->read(&rxFrame[4], rest);
    got += body > 0 ? static_cast<std::size_t>(body) : 0;
    if (body != static_cast<int>(rest)) return comkit::kBslCommError;
    const uint16_t sum = frameChecksum(rxFrame, length + 4);
    const bool match = rxFrame[4 + length] == (sum & 0xFF) && rxFrame[5 + length] == (sum >> 8);
    return match ? comkit::kBslOk : comkit::kBslCommError;
}

int CMySerial1::exchangeFrame(uint8_t command, uint8_t* frameData, std::size_t length) noexcept {
    if (length & 1) frameData[length++] = 0xFF;  // L1 is always even
    if (length > kMaxFrameData) {
        lastError = comkit::kBslCommError;
        return comkit::kBslCommError;
    }
    uint8_t frame[kMaxFrameData + 6];
    frame[0] = kFrameHeader;
    frame[1] = command;
    frame[2] = static_cast<uint8_t>(length);
    frame[3] = static_cast<uint8_t>(length);
    std::memcpy(&frame[4], frameData, length);
    const uint16_t sum = frameChecksum(frame, length + 4);
    frame[4 + length] = static_cast<uint8_t>(sum & 0xFF);
    frame[5 + length] = static_cast<uint8_t>(sum >> 8);

    device_->purge(kPurgeReceive);
    // One byte at a time, looking for an answer after each: a loader that answers
    // before the frame is complete (a NAK) is not sent the rest.
    std::size_t written = 0;
    while (written < length + 6) {
        device_->write(&frame[written++], 1);
        device_->clearError(&comStatus);
        if (comStatus.inQueue != 0) break;
    }
    trace(true, frame, written);

    rxFrame[2] = 0;
    rxFrame[3] = 0;
    lastError = comkit::kBslOk;
    // Only a whole acknowledge or data frame ends a request cleanly.  After anything
    // else the rest of the answer (or, after a refusal mid-frame, the loader's answers
    // to the frame bytes that followed) may still be on the way.
    lineUnsettled_ = true;
    uint8_t kind = 0;
    if (const int r = readReplyHeader(kind, replyWaitMs(length + 6))) return r;
    switch (kind) {
    case kAck:
        lineUnsettled_ = false;
        lastError = comkit::kBslOk;
        return comkit::kBslOk;
    case kDataFrame:
        if (readReplyFrame() == comkit::kBslOk) {
            lineUnsettled_ = false;
            lastError = comkit::kBslOk;
            return comkit::kBslOk;
        }
        break;
    case kNak:
        lastError = comkit::kBslNak;
        return comkit::kBslNak;
    case kAnswer70:
        lastError = comkit::kBslReply70;
        return comkit::kBslReply70;
    default:
        break;
    }
    lastError = comkit::kBslCommError;
    return comkit::kBslCommError;
}

void CMySerial1::copyReply(uint8_t* reply) const noexcept {
    if (reply == nullptr) return;
    const std::size_t length = rxFrame[2] <= kMaxReplyLength ? rxFrame[2] : 0;
    std::memcpy(reply, &rxFrame[4], length);
}

int CMySerial1::bslTxRx(uint8_t command, uint16_t address, uint16_t length, const uint8_t* data,
                        uint8_t* reply) noexcept {
    lastCommand = command;
    lastAddress = address;
    // Room for the frame data and the pad byte exchangeFrame may add.
    uint8_t frameData[kMaxFrameData + 2];
    std::memset(frameData, 0xFF, sizeof frameData);  // 0xFF leaves flash as it is
    uint32_t frameAddress = address;
    uint32_t frameLength = length;
    std::size_t dataLength = 4;
    std::size_t dataAt = 4;  // where the caller's bytes go

    if (command == kCmdReceiveData) {
        // The loader writes words: an odd block starts one byte lower with 0xFF in
        // front, and an odd length gets 0xFF after it.
        if (frameAddress & 1) {
            --frameAddress;
            ++frameLength;
            dataAt = 5;
        }
        if (frameLength & 1) ++frameLength;
        dataLength = frameLength + 4;
    } else if (command == kCmdTransmitData) {
        if (frameAddress & 1) {
            --frameAddress;
            ++frameLength;
        }
        if (frameLength & 1) ++frameLength;
    } else if (command == kCmdReceivePassword) {
        dataLength = frameLength + 4;  // exchangeFrame pads an odd length
    }
    const bool carriesData = command == kCmdReceiveData || command == kCmdReceivePassword;
    if (carriesData && ((dataLength + 1) & ~std::size_t{1}) > kMaxFrameData) {
        lastError = comkit::kBslCommError;
        return comkit::kBslCommError;
    }

    frameData[0] = static_cast<uint8_t>(frameAddress & 0xFF);
    frameData[1] = static_cast<uint8_t>(frameAddress >> 8);
    frameData[2] = static_cast<uint8_t>(frameLength & 0xFF);
    frameData[3] = static_cast<uint8_t>((frameLength >> 8) & 0xFF);
    if (carriesData && data != nullptr) std::memcpy(&frameData[dataAt], data, length);

    if (syncLoader() != comkit::kBslOk) return comkit::kBslSyncFailed;
    int result = exchangeFrame(command, frameData, dataLength);
    // A read answered by a bare acknowledge, or by fewer bytes than were asked for,
    // has not read the memory: the caller's buffer would hold stale bytes.
    if (result == comkit::kBslOk && command == kCmdTransmitData && rxFrame[2] < frameLength) {
        lastError = comkit::kBslCommError;
        result = comkit::kBslCommError;
    }
    copyReply(reply);
    return result;
}
