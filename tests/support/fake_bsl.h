// A small model of the MSP430 ROM loader on a FakeLine, for tests of CMySerial1.
//
// It answers when the client waits for bytes: a lone 0x80 is a sync (answered 0x90,
// or as syncAnswer says); a complete frame is recorded and answered from the next
// scripted reply if there is one, else by the model: 0x10 password (ACK, or NAK when
// passwordAccepted is false), 0x12 write (into memory as flash: bits only cleared; ACK), 0x14 read (a data frame
// from memory), 0x18 mass erase (memory to 0xFF, ACK), 0x1A load PC (ACK), anything
// else NAK.
#pragma once

#include "tests/support/fake_comm_device.h"

#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace fake {

struct Frame {
    uint8_t command = 0;
    uint16_t address = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data;   // after address and length
    std::vector<uint8_t> bytes;  // the whole frame as sent
    bool checksumOk = false;
};

class FakeBsl {
public:
    explicit FakeBsl(std::shared_ptr<FakeLine> line);

    std::array<uint8_t, 0x10000> memory;
    bool passwordAccepted = true;
    std::optional<uint8_t> syncAnswer = 0x90;  // nullopt: silence
    std::deque<std::vector<uint8_t>> scriptedReplies;
    std::vector<Frame> frames;
    int syncs = 0;

    // A data frame as the loader sends it, with a correct checksum.
    static std::vector<uint8_t> dataFrame(const std::vector<uint8_t>& data);
    static uint16_t checksum(const std::vector<uint8_t>& bytes);
    // Frames of one command, in order.
    std::vector<Frame> framesOf(uint8_t command) const;

private:
    void answer(FakeLine& line);
    std::vector<uint8_t> modelReply(const Frame& frame);

    std::shared_ptr<FakeLine> line_;
    std::size_t consumed_ = 0;  // written bytes already answered
};

}  // namespace fake
