// The termios side of the line settings: speed table and the raw line.
#include "platform/comm/posix_termios.h"

namespace platform {

namespace {

struct SpeedEntry {
    uint32_t baudRate;
    speed_t constant;
};

// Every speed the system names; a speed outside this table is refused rather than
// rounded, so the caller learns that the line does not run at the rate it asked for.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

bool sizeFlag(uint8_t byteSize, tcflag_t& flag) {
    switch (byteSize) {
    case 5: flag = CS5; return true;
    case 6: flag = CS6; return true;
    case 7: flag = CS7; return true;
    case 8: flag = CS8; return true;
    default: return false;
    }
}

}  // namespace

bool speedConstant(uint32_t baudRate, speed_t& speed) {
    for (const auto& entry : kSpeeds) {
        if (entry.baudRate == baudRate) {
            speed = entry.constant;
            return true;
        }
    }
    return false;
}

void makeRaw(termios& t) {
    // Input: no break or CR/LF handling, no 8th-bit stripping, no XON/XOFF, and no
    // parity marking (PARMRK would turn every received 0xFF into two bytes).
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR |
                                        IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
#ifdef IUCLC
    t.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    // No hardware flow control; CLOCAL so that the line works without carrier.
#ifdef CRTSCTS
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    t.c_cflag |= CLOCAL | CREAD;

    // A read returns what is there; the descriptor is non-blocking, so with VMIN 1
    // an empty queue answers EAGAIN rather than 0 (which would mean a hang-up).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool applyLineFormat(const LineSettings& settings, termios& attributes) {
    speed_t speed{};
    tcflag_t size{};
    if (!speedConstant(settings.baudRate, speed) || !sizeFlag(settings.byteSize, size))
        return false;
    termios t = attributes;
    makeRaw(t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= size;
    if (settings.parity == Parity::None) {
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    } else {
        t.c_iflag |= INPCK;
        t.c_cflag |= PARENB;
    }
    if (settings.parity == Parity::Odd) t.c_cflag |= PARODD;
    if (settings.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;

    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    attributes = t;
    return true;
}

bool runsRawAt(const termios& t, speed_t speed) {
    return cfgetospeed(&t) == speed &&
           (t.c_iflag & (PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF)) == 0 &&
           (t.c_oflag & OPOST) == 0 && (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0;
}

LineSettings lineFormatOf(const termios& attributes, const LineSettings& base) {
    LineSettings s = base;
    s.baudRate = 0;
    const speed_t speed = cfgetospeed(&attributes);
    for (const auto& entry : kSpeeds) {
        if (entry.constant == speed) s.baudRate = entry.baudRate;
    }
    switch (attributes.c_cflag & CSIZE) {
    case CS5: s.byteSize = 5; break;
    case CS6: s.byteSize = 6; break;
    case CS7: s.byteSize = 7; break;
    default: s.byteSize = 8; break;
    }
    if (!(attributes.c_cflag & PARENB))
        s.parity = Parity::None;
    else
        s.parity = (attributes.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    s.stopBits = (attributes.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    return s;
}

}  // namespace platform
