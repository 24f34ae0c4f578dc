// What a serial server sends, to the telnet/COM-PORT decoder: bounded output (no more
// data bytes than came, a bounded number of option replies, no answer longer than a
// subnegotiation may be), and the same result however the bytes are split into
// receives.  The first byte chooses the split.
#include "platform/comm/rfc2217_codec.h"

#include <cstdlib>
#include <vector>

namespace {

namespace r = platform::rfc2217;

struct Result {
    r::Bytes data, reply;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> answers;
    std::string malformed;
    bool ready = false;
    bool operator==(const Result&) const = default;
};

Result Decode(const uint8_t* in, std::size_t size, std::size_t split) {
    r::Decoder decoder;
    Result out;
    std::size_t from = 0;
    while (from < size) {
        const std::size_t n = split ? std::min(split, size - from) : size - from;
        std::vector<r::ComPortReply> answers;
        const std::size_t dataBefore = out.data.size();
        decoder.feed(in + from, n, out.data, out.reply, answers);
        for (const auto& a : answers) {
            if (a.size >= r::kMaxSubnegotiation || a.dataBefore < dataBefore || a.dataBefore > out.data.size())
                std::abort();
            out.answers.push_back({a.command, std::vector<uint8_t>(a.value.begin(), a.value.begin() + a.size)});
        }
        from += n;
    }
    out.malformed = decoder.malformed();
    out.ready = decoder.comPortReady();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t split = data[0] % 17;  // 0: all at once
    const Result whole = Decode(data + 1, size - 1, 0);
    if (whole.data.size() > size) std::abort();
    if (whole.reply.size() > 3 * r::kMaxOptionCommands) std::abort();
    if (split && !(Decode(data + 1, size - 1, split) == whole)) std::abort();
    return 0;
}
