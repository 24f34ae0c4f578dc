// The firmware command protocol: opening the channel, sending, reading answer lines
// and the checks of model and serial number.
#include "upgrade/command_protocol.h"

#include "platform/system/clock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

namespace {

// Settling after the channel opens: 200 pauses of 10 ms.
constexpr int kSettlePauses = 200;
constexpr uint32_t kSettlePauseMs = 10;
// Around the serial write: time for the restarted interface, then for its answer.
constexpr uint32_t kSerialWriteSettleMs = 1000;
constexpr uint32_t kSerialWriteAnswerMs = 500;

// A line is framed as: one leading character, payload, two trailing characters, LF.
std::string PayloadOf(const std::string& line) {
    return line.size() >= 4 ? line.substr(1, line.size() - 4) : std::string();
}

bool OpenChannel(CMySerial& serial, void* ownerWindow, const std::string& portName) {
    return serial.OpenPort(ownerWindow, portName.c_str(), kCommandBaudRate) != 0;
}

// The round trips measured, by channel.
std::mutex g_roundTripMutex;
std::map<const CMySerial*, uint32_t>& roundTrips() {
    static std::map<const CMySerial*, uint32_t> measured;
    return measured;
}

void NoteRoundTrip(const CMySerial& serial, uint32_t ms) {
    std::lock_guard lock(g_roundTripMutex);
    uint32_t& kept = roundTrips()[&serial];
    kept = std::max(ms, kept - kept / 8);
}

uint32_t ElapsedMs(uint32_t since) { return platform::clock().tickCountMs() - since; }

// The real time after a command within which its answer may still come.
uint32_t AnswerWindowMs(const CMySerial& serial) {
    const uint64_t measured = 2ull * MeasuredRoundTripMs(serial) + kAnswerMarginMs;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(kAnswerWindowMs, measured), UINT32_MAX));
}

}  // namespace

uint32_t MeasuredRoundTripMs(const CMySerial& serial) {
    std::lock_guard lock(g_roundTripMutex);
    const auto it = roundTrips().find(&serial);
    return it == roundTrips().end() ? 0 : it->second;
}

ModelClass ClassifyModel(std::string_view payload) {
    for (const ModelInfo& m : kModels) {
        if (payload == m.name) return {std::string(m.name), m.code};
    }
    return {std::string(kUnknownModel), 0};
}

const ModelInfo& ModelInfoForCode(int model) {
    for (const ModelInfo& m : kModels) {
        if (m.code == model) return m;
    }
    return kUnknownModelInfo;
}

bool IsValidSerial(std::string_view payload) {
    if (payload.size() != kDefaultSerial.size()) return false;
    if (payload[0] != 'Q' || payload[1] != 'V') return false;
    const char kind = payload[2];
    if (kind < '!' || kind > '~' || kind == '{' || kind == '}' || kind == ',') return false;
    return std::all_of(payload.begin() + 3, payload.begin() + 10,
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string SerialWriteCommand(std::string_view serial) {
    std::string command = "S{10,w,";
    command += serial;
    command += '}';
    return command;
}

bool OpenCommandLink(CMySerial& serial, void* ownerWindow, const std::string& portName) {
    if (!OpenChannel(serial, ownerWindow, portName)) return false;
    for (int i = 0; i < kSettlePauses; ++i) platform::clock().sleepMs(kSettlePauseMs);
    serial.ResetPort();
    serial.ClearBuffer();
    return true;
}

void SendCommand(CMySerial& serial, std::string_view command) {
    serial.WriteCharPort(reinterpret_cast<const unsigned char*>(command.data()),
                         static_cast<int>(command.size()));
}

ReplyByte AddReplyByte(std::string& replyText, unsigned char byte) {
    if (replyText.size() >= kReplyTextLimit) return ReplyByte::Discarded;
    replyText.push_back(static_cast<char>(byte));
    if (byte != '\n' || replyText.size() < 3) return ReplyByte::Appended;
    replyText = PayloadOf(replyText);
    return ReplyByte::LineEnded;
}

ReplyOutcome ReadReplyLines(CMySerial& serial, std::string& replyText,
                            const EvaluateLine& evaluate, uint32_t pauseAfterLineMs) {
    replyText.clear();
    bool waiting = true;
    bool heard = false;
    int polls = kReplyPolls;
    const uint32_t asked = platform::clock().tickCountMs();
    const uint32_t window = AnswerWindowMs(serial);
    for (;;) {
        platform::clock().sleepMs(kReplyPollMs);
        while (serial.IsExist()) {
            if (!heard) {
                heard = true;
                NoteRoundTrip(serial, ElapsedMs(asked));
            }
            const ReplyByte added = AddReplyByte(replyText, serial.GetByte());
            // A full text ends this poll; later polls go on discarding one byte each
            // while the text stays full.
            if (added == ReplyByte::Discarded) break;
            if (added == ReplyByte::LineEnded) {
                if (evaluate(replyText) == Evaluation::EndProcedure) return ReplyOutcome::Ended;
                waiting = false;
                platform::clock().sleepMs(pauseAfterLineMs);
            }
        }
        if (!waiting) break;
        if (polls > 0) --polls;
        if (polls == 0 && ElapsedMs(asked) >= window) break;
    }
    return waiting ? ReplyOutcome::Silent : ReplyOutcome::Answered;
}

bool WriteSerialNumber(CMySerial& serial, const std::string& portName, std::string_view serialNumber) {
    if (!IsValidSerial(serialNumber)) return false;
    const bool opened = OpenChannel(serial, nullptr, portName);
    if (opened) {
        platform::clock().sleepMs(kSerialWriteSettleMs);
        serial.ResetPort();
        serial.ClearBuffer();
        const uint32_t sent = platform::clock().tickCountMs();
        SendCommand(serial, SerialWriteCommand(serialNumber));
        platform::clock().sleepMs(kSerialWriteAnswerMs);
        // On a slow link the answer is still on the way: it is waited for, so that it
        // is dropped here and not read as the answer to the next command.
        const uint32_t roundTrip = MeasuredRoundTripMs(serial);
        if (roundTrip > 0) {
            const uint32_t due = roundTrip + kAnswerMarginMs;
            const uint32_t waited = ElapsedMs(sent);
            const uint32_t rest = waited < due ? due - waited : 0;
            DrainLine(serial, LineDrain{.quietMs = 0, .atLeastMs = rest, .limitMs = rest});
        }
    }
    serial.ClearBuffer();
    return opened;
}

void DrainLine(CMySerial& serial, const LineDrain& drain) {
    const uint32_t start = platform::clock().tickCountMs();
    uint32_t quietSince = start;
    for (;;) {
        bool any = false;
        while (serial.IsExist()) {
            serial.GetByte();
            any = true;
        }
        const uint32_t now = platform::clock().tickCountMs();
        if (any) quietSince = now;
        const uint32_t elapsed = now - start;
        if ((now - quietSince >= drain.quietMs && elapsed >= drain.atLeastMs) || elapsed >= drain.limitMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kReplyPollMs));
    }
    if (drain.purgeDriver) serial.ResetPort();
    serial.ClearBuffer();
}

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
