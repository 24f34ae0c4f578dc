// The wire format of a serial port over telnet with the COM-PORT-OPTION (RFC 854,
// RFC 855, RFC 2217): what the client sends (data with 0xFF doubled, option
// negotiation, COM-PORT subnegotiations) and a decoder for what the server sends.
// No sockets here: the device (rfc2217_device.h) feeds the decoder with what it
// receives, and the fuzz target and the tests feed it with anything at all.
//
// The decoder keeps a bounded state: a subnegotiation longer than
// kMaxSubnegotiation bytes is malformed, and so is a server that keeps negotiating
// options beyond kMaxOptionCommands commands.  Malformed input is reported (once per
// fault) and never stops the decoder; the caller decides whether to give up.
//
// Thread safety: none; one decoder per connection, used under the caller's lock.
#pragma once

#include "platform/comm/comm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::rfc2217 {

// Telnet commands (RFC 854).
inline constexpr uint8_t kIac = 255;   // interpret as command
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;    // subnegotiation begins
inline constexpr uint8_t kSe = 240;    // subnegotiation ends

// Options.
inline constexpr uint8_t kOptionBinary = 0;           // RFC 856
inline constexpr uint8_t kOptionSuppressGoAhead = 3;  // RFC 858
inline constexpr uint8_t kOptionComPort = 44;         // RFC 2217

// COM-PORT-OPTION commands, client to server; the server answers with the command
// plus kServerOffset.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr uint8_t kControlNoFlowControl = 1;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;

// PURGE-DATA values.
inline constexpr uint8_t kPurgeReceive = 1;   // the server's buffer of bytes from the device
inline constexpr uint8_t kPurgeTransmit = 2;  // its buffer of bytes towards the device
inline constexpr uint8_t kPurgeBoth = 3;

// SET-PARITY and SET-STOPSIZE values.
inline constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
inline constexpr uint8_t kStopOne = 1, kStopTwo = 2;

// The longest subnegotiation taken (a COM-PORT answer has at most 4 value bytes);
// longer ones are malformed.
inline constexpr std::size_t kMaxSubnegotiation = 64;
// Option commands (WILL/WONT/DO/DONT) a server may send on one connection; a server
// that goes on is looping.
inline constexpr std::size_t kMaxOptionCommands = 256;

using Bytes = std::vector<uint8_t>;

// Appends `count` data bytes with every 0xFF doubled.
void appendData(Bytes& out, const uint8_t* data, std::size_t count);
// IAC verb option.
void appendOption(Bytes& out, uint8_t verb, uint8_t option);
// IAC SB 44 command value... IAC SE, with 0xFF in the value doubled.
void appendComPort(Bytes& out, uint8_t command, const uint8_t* value, std::size_t count);

// The client's opening: WILL and DO BINARY, WILL and DO SUPPRESS-GO-AHEAD, WILL
// COM-PORT-OPTION.
Bytes openingNegotiation();

// The COM-PORT request for each setting; the value the server's answer carries.
Bytes setBaudRate(uint32_t baud);
Bytes setDataSize(uint8_t bits);
Bytes setParity(Parity parity);
Bytes setStopSize(StopBits stopBits);
Bytes setControl(uint8_t value);
Bytes purgeData(uint8_t value);
uint8_t parityValue(Parity parity);
uint8_t stopSizeValue(StopBits stopBits);

// Where the negotiation of one option stands, on each side.
struct OptionState {
    bool local = false;          // we do it (the server said DO)
    bool remote = false;         // the server does it (it said WILL)
    bool localRefused = false;   // the server said DONT to our WILL
    bool remoteRefused = false;  // the server said WONT to our DO
    bool localAsked = false;     // our WILL awaits its answer
    bool remoteAsked = false;    // our DO awaits its answer
};

// A COM-PORT subnegotiation from the server: its command (101 .. 112) and value.
struct ComPortReply {
    uint8_t command = 0;
    std::array<uint8_t, kMaxSubnegotiation> value{};
    std::size_t size = 0;
    // How many data bytes of the same feed() came before it.
    std::size_t dataBefore = 0;
    // The value as a big-endian number (SET-BAUDRATE's four bytes, the others' one).
    uint32_t number() const;
};

// The decoder of one connection, from the moment the client sent openingNegotiation().
class Decoder {
public:
    Decoder();

    // Takes `count` received bytes: data bytes are appended to `data`, option commands
    // answered into `reply` (what the client must send back), COM-PORT answers
    // appended to `replies`.
    void feed(const uint8_t* bytes, std::size_t count, Bytes& data, Bytes& reply,
              std::vector<ComPortReply>& replies);

    const OptionState& option(uint8_t option) const { return options_[option]; }
    // True once the server agreed to the COM-PORT-OPTION.
    bool comPortReady() const { return options_[kOptionComPort].local; }
    // The first fault in what the server sent ("" while there is none).
    const std::string& malformed() const { return malformed_; }

private:
    enum class State : uint8_t { Data, Iac, Verb, SbOption, SbData, SbIac };
    void onOption(uint8_t verb, uint8_t option, Bytes& reply);
    void onSubnegotiation(std::vector<ComPortReply>& replies, std::size_t dataBefore);
    void fault(const char* what);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t sbOption_ = 0;
    bool sbOverflow_ = false;
    std::size_t sbSize_ = 0;
    std::array<uint8_t, kMaxSubnegotiation> sb_{};
    std::size_t optionCommands_ = 0;
    std::array<OptionState, 256> options_{};
    std::string malformed_;
};

}  // namespace platform::rfc2217
