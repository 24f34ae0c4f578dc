// Fuzzes the loader client's reply handling: after a good sync, the device answers a
// command with arbitrary bytes (optionally already while the frame is being sent).
// Nothing may be read or written outside the buffers; the result is one of the
// transport codes.
//
// Input: byte 0 picks the command and the address parity, byte 1 the frame byte
// after which the answer starts (0: after the whole frame), the rest is the answer.
#include "tests/support/fake_bsl.h"
#include "serial/bsl_client.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Session {
    std::shared_ptr<fake::FakeLine> line = fake::FakeLine::attach("fuzz");
    fake::FakeBsl bsl{line};
    CMySerial1 client{nullptr};
    Session() {
        if (client.comInit(std::string("fake:fuzz"), 300, 4) != 0) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session* session = new Session;  // one open port for the whole run
    if (size < 2) return 0;
    static const uint8_t commands[] = {0x10, 0x12, 0x14, 0x18, 0x1A};
    const uint8_t command = commands[(data[0] >> 1) % sizeof commands];
    const uint16_t address = static_cast<uint16_t>(0xF000 | (data[0] & 1));
    const std::vector<uint8_t> answer(data + 2, data + size);

    fake::FakeLine& line = *session->line;
    line.clearWritten();
    line.clearLog();
    const std::size_t answerAfter = data[1];
    line.onWrite = nullptr;
    session->bsl.scriptedReplies.clear();
    if (answerAfter == 0) {
        session->bsl.scriptedReplies.push_back(answer);
    } else {
        // The sync byte is answered by the model; the frame's bytes count from there.
        line.onWrite = [&, fired = false](fake::FakeLine& l, uint8_t) mutable {
            if (!fired && l.written().size() == answerAfter + 1) {
                fired = true;
                l.feed(answer);
            }
        };
    }

    std::vector<uint8_t> block(8, 0x5A);
    auto reply = std::make_unique<uint8_t[]>(CMySerial1::kReplyDataSize);  // exact size: overruns show
    const int result = session->client.bslTxRx(command, address, 6, block.data(), reply.get());
    switch (result) {
    case 0: case 1: case 6: case 7: case 9: case 99:
        break;
    default:
        std::abort();
    }
    if (session->client.rxFrame[2] > CMySerial1::kReplyDataSize) std::abort();
    line.onWrite = nullptr;
    return 0;
}
