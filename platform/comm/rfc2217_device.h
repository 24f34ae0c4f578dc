// The CommDevice of a serial port on a serial server, reached as
// "rfc2217://HOST:PORT" over telnet with the COM-PORT-OPTION (RFC 2217): ser2net,
// or a hardware serial server.
//
// The open connects (TCP_NODELAY), negotiates BINARY both ways, SUPPRESS-GO-AHEAD
// and the COM-PORT-OPTION, and fails unless the server takes the COM-PORT-OPTION
// within the reply time-out.  A thread of the device receives: it undoubles 0xFF,
// answers the server's option commands, queues data bytes and hands the server's
// COM-PORT answers to the waiting request.  setLineSettings sends SET-BAUDRATE,
// SET-DATASIZE, SET-PARITY and SET-STOPSIZE for what changed and SET-CONTROL for
// DTR and RTS, each awaited within the reply time-out; purge sends PURGE-DATA.
// Data and requests leave in the order of the calls, so bytes written before a
// change of DTR or RTS reach the server before it.
//
// A server that leaves SET-CONTROL unanswered (ser2net in front of a device without
// modem lines, a pseudo-terminal) serves a port without modem lines: hasModemLines()
// turns false and DTR and RTS are no longer sent, on this and later opens of the
// same name in this process.  Each SET-CONTROL is followed by a query of the baud
// rate, which every server answers; the servers answer in order, so the query's
// answer without SET-CONTROL's tells it without waiting out the reply time-out.  A PURGE-DATA left unanswered is not waited for again.
// NOTIFY-LINESTATE and NOTIFY-MODEMSTATE are taken and ignored.
//
// A server that closes the connection, or sends what no server may (an overlong
// subnegotiation, endless option negotiation), fails the device: reads, writes and
// waits then fail as those of an unplugged port, and lastSysError() tells why.
//
// Written bytes are on the wire, as far as the device can know, once the socket
// took them: waitOutputDrained() and kEventTxEmpty say so at once.
//
// Thread safety: that of comm.h.
#pragma once

#include "platform/comm/comm.h"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

struct Rfc2217Timeouts {
    std::chrono::milliseconds connect{5000};  // the TCP connection
    std::chrono::milliseconds reply{2000};    // each negotiation and COM-PORT request
};

// The time-outs of later opens (tests shorten them).
void setRfc2217Timeouts(const Rfc2217Timeouts& timeouts);
Rfc2217Timeouts rfc2217Timeouts();

// Opens "rfc2217://HOST:PORT"; null with the reason (naming host and port) in
// `failure`.
std::unique_ptr<CommDevice> openRfc2217Device(const std::string& name, CommFailure* failure);

}  // namespace platform
