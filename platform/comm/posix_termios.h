// Translation between LineSettings and a termios record: the speed table, byte
// size, parity and stop bits, and the raw line every port of ours uses (no echo, no
// CR/LF translation, no parity marking, no software or hardware flow control), so
// bytes pass exactly as sent.  Pure functions over the record, so they can be tested
// without a device.
//
// Thread safety: the functions touch only their arguments.
#pragma once

#include "platform/comm/comm.h"

#include <termios.h>

namespace platform {

// The termios speed constant for `baudRate`; false when the system has none.
bool speedConstant(uint32_t baudRate, speed_t& speed);

// Makes the line raw, keeping its speed and format.
void makeRaw(termios& attributes);

// Makes the line raw and sets the format of `settings` (not the modem lines).
// False, and `attributes` untouched, when the speed or byte size is not supported.
bool applyLineFormat(const LineSettings& settings, termios& attributes);

// True when the record, read back from a device, runs raw at `speed`.  The byte
// size and parity are not compared: a device may keep its own (a pseudo-terminal
// has eight bits and no parity whatever it is asked).
bool runsRawAt(const termios& attributes, speed_t speed);

// The line format as the record has it: speed (0 when it is not one of the table),
// byte size, parity and stop bits.  DTR and RTS keep the values of `base`.
LineSettings lineFormatOf(const termios& attributes, const LineSettings& base);

}  // namespace platform
