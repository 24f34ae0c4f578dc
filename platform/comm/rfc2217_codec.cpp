// The telnet and COM-PORT-OPTION wire format (see rfc2217_codec.h).
#include "platform/comm/rfc2217_codec.h"

namespace platform::rfc2217 {

namespace {

// The options we agree to perform ourselves. COM-PORT appears here but not in serverMayDo(),
// because the client offers it and the server only accepts: a WILL COM-PORT from the server is
// answered with DONT.
bool weDo(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}
bool serverMayDo(uint8_t option) { return option == kOptionBinary || option == kOptionSuppressGoAhead; }

Bytes comPort(uint8_t command, std::initializer_list<uint8_t> value) {
    Bytes out;
    appendComPort(out, command, value.begin(), value.size());
    return out;
}

}  // namespace

// The receiver takes a single 0xFF for the start of a command, so the bytes 01 FF 02 go out as 01
// FF FF 02. `data` must not point into `out`, whose storage may move while it grows.
void appendData(Bytes& out, const uint8_t* data, std::size_t count) {
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac) out.push_back(kIac);
    }
}

void appendOption(Bytes& out, uint8_t verb, uint8_t option) { out.insert(out.end(), {kIac, verb, option}); }

// The framing bytes are inserted directly, since appendData() would double their IAC; command and
// value do go through it. A baud rate of 255 thus becomes FF FA 2C 01 00 00 00 FF FF FF F0.
void appendComPort(Bytes& out, uint8_t command, const uint8_t* value, std::size_t count) {
    out.insert(out.end(), {kIac, kSb, kOptionComPort});
    appendData(out, &command, 1);
    appendData(out, value, count);
    out.insert(out.end(), {kIac, kSe});
}

// The Decoder constructor marks these same five requests as asked. A change here needs the
// matching change there, or the server's answers would be taken for requests of its own.
Bytes openingNegotiation() {
    Bytes out;
    appendOption(out, kWill, kOptionBinary);
    appendOption(out, kDo, kOptionBinary);
    appendOption(out, kWill, kOptionSuppressGoAhead);
    appendOption(out, kDo, kOptionSuppressGoAhead);
    appendOption(out, kWill, kOptionComPort);
    return out;
}

// The rate travels as four bytes, highest first: 9600 is 0x2580 and is sent as 00 00 25 80.
Bytes setBaudRate(uint32_t baud) {
    return comPort(kSetBaudRate, {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                                  static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)});
}
Bytes setDataSize(uint8_t bits) { return comPort(kSetDataSize, {bits}); }
Bytes setParity(Parity parity) { return comPort(kSetParity, {parityValue(parity)}); }
Bytes setStopSize(StopBits stopBits) { return comPort(kSetStopSize, {stopSizeValue(stopBits)}); }
Bytes setControl(uint8_t value) { return comPort(kSetControl, {value}); }
Bytes purgeData(uint8_t value) { return comPort(kPurgeData, {value}); }

uint8_t parityValue(Parity parity) {
    switch (parity) {
    case Parity::None: return kParityNone;
    case Parity::Odd: return kParityOdd;
    case Parity::Even: return kParityEven;
    }
    return kParityNone;
}

uint8_t stopSizeValue(StopBits stopBits) { return stopBits == StopBits::Two ? kStopTwo : kStopOne; }

// Each byte shifts the earlier ones up by eight bits, so 00 00 25 80 gives 9600. Bytes after the
// fourth are ignored, and an empty value gives 0.
uint32_t ComPortReply::number() const {
    uint32_t n = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i) n = (n << 8) | value[i];
    return n;
}

// Assumes that openingNegotiation() has been sent: with these flags set, the server's first DO or
// WILL counts as an answer and gets no reply.
Decoder::Decoder() {
    for (const uint8_t option : {kOptionBinary, kOptionSuppressGoAhead, kOptionComPort}) options_[option].localAsked = true;
    for (const uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) options_[option].remoteAsked = true;
}

// Keeps the first fault only; later ones are often just its consequences.
void Decoder::fault(const char* what) {
    if (malformed_.empty()) malformed_ = what;
}

// The state lives in the members, so a command or subnegotiation may be split between two calls at
// any byte. The output vectors are appended to and not cleared.
void Decoder::feed(const uint8_t* bytes, std::size_t count, Bytes& data, Bytes& reply,
                   std::vector<ComPortReply>& replies) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);  // a doubled 0xFF is one data byte
                state_ = State::Data;
            } else if (b >= kWill) {   // WILL, WONT, DO, DONT
                // The verb is stored because its option byte may only arrive with the next feed().
                // 255 was handled above, so 251 to 254 remain here.
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                state_ = State::SbOption;
            } else {
                // NOP, GA, SE out of place and the other two-byte commands carry
                // nothing for a serial line.
                state_ = State::Data;
            }
            break;
        case State::Verb:
            onOption(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::SbOption:
            sbOption_ = b;
            sbSize_ = 0;
            sbOverflow_ = false;
            state_ = b == kIac ? State::SbIac : State::SbData;  // IAC right away: no option byte
            // 0 is not the COM-PORT option, so onSubnegotiation() ignores this one if SE follows.
            if (b == kIac) sbOption_ = 0;
            break;
        case State::SbData:
            if (b == kIac) {
                state_ = State::SbIac;
            } else if (sbSize_ < sb_.size()) {
                sb_[sbSize_++] = b;
            } else {
                // The surplus bytes are still consumed up to the closing IAC SE, so that they do
                // not end up among the data; the fault is raised there.
                sbOverflow_ = true;
            }
            break;
        case State::SbIac:
            if (b == kSe) {
                // `data.size()` marks where the answer stood among the data bytes. It counts from
                // the start of the vector, so it matches this feed() only if the caller passed
                // `data` in empty.
                if (sbOverflow_)
                    fault("the server sent a subnegotiation longer than 64 bytes");
                else
                    onSubnegotiation(replies, data.size());
                state_ = State::Data;
            } else if (b == kIac) {
                // A doubled 0xFF is stored as one byte and counts once towards the limit.
                if (sbSize_ < sb_.size())
                    sb_[sbSize_++] = kIac;
                else
                    sbOverflow_ = true;
                state_ = State::SbData;
            } else {
                // IAC and anything else inside a subnegotiation: the subnegotiation
                // is broken off, and the byte is read as the command it would be.
                fault("the server broke off a subnegotiation");
                state_ = State::Iac;
                // Steps back so that the loop reads the same byte again, now as a command: after
                // IAC DO, the DO is not lost. If it was the first byte of this feed(), `i` wraps
                // around and the loop's increment brings it back to 0.
                --i;
            }
            break;
        }
    }
}

void Decoder::onOption(uint8_t verb, uint8_t option, Bytes& reply) {
    // The first 256 commands are handled; the 257th and later ones raise the fault and get no
    // answer, which also ends a negotiation loop from our side.
    if (++optionCommands_ > kMaxOptionCommands) {
        fault("the server does not stop negotiating options");
        optionCommands_ = kMaxOptionCommands + 1;  // no wrap, however long it goes on
        return;
    }
    OptionState& o = options_[option];
    switch (verb) {
    case kDo:
        if (!weDo(option)) {
            appendOption(reply, kWont, option);
        } else if (!o.local) {
            // A reply is due only if the server asked on its own. A DO that answers our WILL, or
            // repeats what is already in force, gets none, as two sides confirming each other's
            // confirmations would never stop.
            o.local = true;
            o.localRefused = false;
            if (!o.localAsked) appendOption(reply, kWill, option);
        }
        o.localAsked = false;
        break;
    case kDont:
        // A DONT that withdraws an option in force is confirmed with WONT; one that answers our
        // WILL is only noted as a refusal. For an option that was neither on nor asked for,
        // nothing changes.
        if (o.local && !o.localAsked) appendOption(reply, kWont, option);
        if (o.local || o.localAsked) o.localRefused = true;
        o.local = false;
        o.localAsked = false;
        break;
    case kWill:
        // The same rules as for DO, applied to the server's side of the option, with DO and DONT
        // as our replies.
        if (!serverMayDo(option)) {
            appendOption(reply, kDont, option);
        } else if (!o.remote) {
            o.remote = true;
            o.remoteRefused = false;
            if (!o.remoteAsked) appendOption(reply, kDo, option);
        }
        o.remoteAsked = false;
        break;
    case kWont:
        if (o.remote && !o.remoteAsked) appendOption(reply, kDont, option);
        if (o.remote || o.remoteAsked) o.remoteRefused = true;
        o.remote = false;
        o.remoteAsked = false;
        break;
    default: break;
    }
}

void Decoder::onSubnegotiation(std::vector<ComPortReply>& replies, std::size_t dataBefore) {
    // Only COM-PORT answers mean anything here; an empty one carries no command.
    if (sbOption_ != kOptionComPort || sbSize_ == 0) return;
    ComPortReply r;
    r.command = sb_[0];
    // The first stored byte is the command and the rest is the value: 101 00 00 25 80 has five
    // bytes, so the size is 4. At most 63 value bytes remain, which fit into `value`.
    r.size = sbSize_ - 1;
    r.dataBefore = dataBefore;
    std::copy(sb_.begin() + 1, sb_.begin() + static_cast<std::ptrdiff_t>(sbSize_), r.value.begin());
    replies.push_back(r);
}

}  // namespace platform::rfc2217
