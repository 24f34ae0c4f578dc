// Faults that can be injected into a simulated interface, one field per fault, all
// off by default.  Counted faults ("after N", "the Nth") count from the moment the
// faults were set with QuillonSim::setFaults.
//
// Thread safety: plain values; QuillonSim copies them under its lock, so they may be
// changed from any thread between steps of a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// A loader command that gets a wrong answer once it has been answered properly
// `after` times.
struct CommandTrigger {
    uint8_t command = 0;
    unsigned after = 0;
};

struct Faults {
    // Firmware: ignores every command.
    bool firmwareSilent = false;
    // Firmware: answers the serial query with this payload instead of the stored
    // serial number (e.g. an invalid one), until a serial number is written.
    std::optional<std::string> serialAnswer;
    // Firmware: answers the next serial query (one only) with this payload instead
    // of the stored serial number, e.g. "QVF76543?1" as a disturbed line garbles it;
    // later queries are answered properly.  With serialAnswerOnceLineError the
    // host's port also reports a line error (kEventError) for that answer.
    std::optional<std::string> serialAnswerOnce;
    bool serialAnswerOnceLineError = false;
    // Firmware: answers the model query but not the serial query.
    bool noSerialAnswer = false;
    // Firmware: answers this many serial writes "OK" without storing the number
    // (a firmware that drops it); UINT32_MAX: every one.
    uint32_t ignoreSerialWrites = 0;
    // Firmware: answers every serial write, lateSerialEchoMs after its closing
    // brace, with a line whose payload is the written number, and stores nothing
    // (the serial query still answers the old number).  The delay holds paced or
    // not, in real time; answers to later commands queue behind the echo.
    bool lateSerialEcho = false;
    uint32_t lateSerialEchoMs = 700;

    // Loader: answers this many synchronisations, then no more (0: none at all).
    std::optional<unsigned> syncLostAfter;
    // Loader: answers 0xA0 (negative acknowledge) to the command.
    std::optional<CommandTrigger> nakCommand;
    // Loader: answers 0x70 to the command.
    std::optional<CommandTrigger> answer70Command;
    // Loader: data frames it sends carry a wrong checksum.
    bool badReplyChecksum = false;
    // Loader: the Nth mass erase (1 = the first) is refused with 0xA0 and erases
    // nothing.  0: none.
    unsigned failMassErase = 0;
    // Loader: the acknowledge (0x90) of the Nth mass erase (1 = the first) is lost:
    // the flash is erased, nothing is answered, and the loader waits for the next
    // synchronisation.  UINT32_MAX: every one.  0: none.  Counted with
    // failMassErase's requests.
    uint32_t loseMassEraseAck = 0;
    // Loader: refuses every password.
    bool refusePassword = false;
    // Flash: this byte keeps its content when programmed.
    std::optional<uint16_t> stuckFlashAddress;
    // Loader: answers `earlyAnswerByte` after this many bytes of a data frame
    // (header included) and drops the rest of the frame.
    std::optional<unsigned> answerEarlyAfter;
    uint8_t earlyAnswerByte = 0xA0;

    // The device vanishes (unplugged) once this many bytes have been exchanged,
    // counting both directions: every operation on the open port fails and opening
    // it again gives NotFound until QuillonSim::reconnect().
    std::optional<uint64_t> vanishAfterBytes;
};

}  // namespace sim
