// The short ASCII commands the interface's running firmware answers at 115200 bit/s
// 8N1: the model query, the serial query and the serial write, the reading of the
// line-feed-terminated answers, the model table and the serial-number check.
//
// Everything here runs on the caller's thread and blocks it (fixed pauses go through
// platform::clock()).  Nothing is shown or printed: results go back to the caller,
// who turns them into status lines or messages.  The channel is the caller's
// CMySerial; its reader thread fills the receive ring that ReadReplyLines drains.
//
// Text: answers are kept as byte strings, one char per received byte, with no code
// page conversion; a wide build widens each byte to the code unit of the same value.
#pragma once

#include "flavour/build_flavour.h"
#include "serial/serial_channel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

inline constexpr uint32_t kCommandBaudRate = 115200;
inline constexpr std::string_view kModelQuery = "S{10,3}";
inline constexpr std::string_view kSerialQuery = "S{10,r}";
inline constexpr std::string_view kDefaultSerial = "QVX0000000";
inline constexpr std::string_view kUnknownModel = "Unknown";
// The firmware's answer to a serial write.
inline constexpr std::string_view kSerialWriteAnswer = "OK";

// The reply text never holds more characters than this.
inline constexpr std::size_t kReplyTextLimit = 128;
// The reader polls this often, this far apart, before it calls the interface silent.
inline constexpr int kReplyPolls = 50;
inline constexpr uint32_t kReplyPollMs = 10;
// ... and, however short the clock makes the polls, not before this long (real
// time, from the call) has passed without a line: a USB hub, a loaded host or a
// network link delays the answers by up to half a second.  On a link whose measured
// round trip is longer still, twice that round trip and a margin.
inline constexpr uint32_t kAnswerWindowMs = 1000;
inline constexpr uint32_t kAnswerMarginMs = 100;
// Pause after an evaluated line: none at image selection, a second in the worker.
inline constexpr uint32_t kSelectionLinePauseMs = 0;
inline constexpr uint32_t kWorkerLinePauseMs = 1000;

// Interface models: the model answer, its code, and where its images live (folders
// relative to the work folder, with a trailing separator).
struct ModelInfo {
    std::string_view name;  // the model query's payload, matched whole and case-sensitively
    int code;               // the dialog's m_nModel
    std::string_view imageFolder;
    std::string_view imagePattern;
};

// Code 0 ("Unknown"): everything that is not one of the three names.
inline constexpr ModelInfo kUnknownModelInfo{kUnknownModel, 0, "Image/", "*.mbl"};
inline constexpr ModelInfo kModels[] = {
    {"Quillon Tenor", 1, "Image/Tenor/", "QVT*.mbl"},
    {"Quillon Tenor 2 Logger", 2, "Image/Tenor/", "QVT*.mbl"},
    {"Quillon Forte", 3, "Image/Forte/", "QVF*.mbl"},
};

// What the interface-kind field shows and the model code for a model answer.
struct ModelClass {
    std::string kindText;  // the payload for a known model, else "Unknown"
    int model = 0;
};
ModelClass ClassifyModel(std::string_view payload);

// The table row of a model code; codes outside 1-3 give the "Unknown" row.
const ModelInfo& ModelInfoForCode(int model);

// The one rule for a serial number, wherever it comes from (the interface's answer,
// the technician): exactly ten characters, 'Q', 'V', one printable ASCII character
// other than the command delimiters '{', '}' and ',', then seven digits.  A longer
// answer (trailing noise, "QVF0012345}S{10,w,QVX9999999") is not a serial number:
// nothing read from the interface may reach a command unchecked.
bool IsValidSerial(std::string_view payload);

// The serial write command for a serial number: "S{10,w,<serial>}".
std::string SerialWriteCommand(std::string_view serial);

// Opens the channel for commands: OpenPort at 115200, two seconds (200 x 10 ms) for
// the interface to settle, then the driver's queues and the ring emptied.  False when
// the port cannot be opened; nothing is sent then.
bool OpenCommandLink(CMySerial& serial, void* ownerWindow, const std::string& portName);

// Sends a command byte for byte, with no terminator.
void SendCommand(CMySerial& serial, std::string_view command);

// One received byte added to the reply text.  A full text (128 characters) discards
// the byte.  A line feed that makes the text at least three characters long ends a
// line: the text is then replaced by the line's payload (the characters from the
// second on, less the last three).
enum class ReplyByte { Discarded, Appended, LineEnded };
ReplyByte AddReplyByte(std::string& replyText, unsigned char byte);

// The evaluation step runs on the payload of every complete line.  Returning
// EndProcedure stops the reading at once (the worker's model check on a mismatch).
enum class Evaluation { Continue, EndProcedure };
using EvaluateLine = std::function<Evaluation(const std::string& payload)>;

enum class ReplyOutcome {
    Answered,  // at least one line was evaluated
    Silent,    // no complete line within the polls
    Ended,     // the evaluation step ended the caller's procedure
};

// Reads the answer to the command just sent.  `replyText` is the caller's text: it
// starts empty, holds at most 128 characters, and after each evaluated line holds
// that line's payload (bytes that follow are appended to it).  The time from the
// call to the first byte is the channel's round trip (see MeasuredRoundTripMs).
ReplyOutcome ReadReplyLines(CMySerial& serial, std::string& replyText,
                            const EvaluateLine& evaluate, uint32_t pauseAfterLineMs);

// The round trip measured on a channel by the answers read from it (real ms; 0 until
// one came).  A long one is kept for a while; short ones bring it down slowly.  Kept
// per channel object for as long as the process runs, whatever port it opens next
// (the same interface, as a rule).
uint32_t MeasuredRoundTripMs(const CMySerial& serial);

// How long DrainLine reads the line (real time, from the call): until it has been
// quiet for `quietMs` and `atLeastMs` have passed, and never longer than `limitMs`.
// `purgeDriver` also drops what the driver holds in both directions at the end.
struct LineDrain {
    uint32_t quietMs = 0;
    uint32_t atLeastMs = 0;
    uint32_t limitMs = 0;
    bool purgeDriver = false;
};
// Waits out what the interface still sends and drops it, then empties the ring, so
// that the next answer read is the answer to the next question, not a late one.  A
// wait for the line, in real time like every wait for bytes, not one of the fixed
// pauses that tests shorten.
void DrainLine(CMySerial& serial, const LineDrain& drain);

// The serial write of the worker: opens the channel (no owner window), waits a
// second, purges, writes "S{10,w,<serial>}", waits half a second (on a slow link at
// least the measured round trip and a margin, in real time) and drops whatever came
// back.  The channel stays open; the caller closes it.  False when the port
// could not be opened or the serial number breaks the rule above (nothing was sent).
bool WriteSerialNumber(CMySerial& channel, const std::string& portName, std::string_view serialNumber);

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
