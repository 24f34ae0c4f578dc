// Feeds arbitrary received bytes through the reply-line reading and checks that the
// text never grows past its limit and every line cut is a proper payload.
#include "upgrade/command_protocol.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const std::size_t before = text.size();
        const auto added = upgrade::AddReplyByte(text, data[i]);
        if (text.size() > upgrade::kReplyTextLimit) std::abort();
        if (added == upgrade::ReplyByte::LineEnded) {
            const std::size_t line = before + 1;  // the line as received, LF included
            if (line < 3 || text.size() != (line >= 4 ? line - 4 : 0)) std::abort();
            (void)upgrade::ClassifyModel(text);
            if (upgrade::IsValidSerial(text) && text.size() != upgrade::kDefaultSerial.size()) std::abort();
        }
    }
    return 0;
}
