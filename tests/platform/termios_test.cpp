// The translation of line settings into a termios record, which a pseudo-terminal
// cannot show in full (it keeps neither parity nor byte size).
#include "platform/comm/posix_termios.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Passes each row through applyLineFormat on a record preloaded with contrary flags, checks the
// resulting bits, speed and raw mode, then turns the record back with lineFormatOf and compares it
// with the row.
TEST(LineFormat, SettingsBecomeTheTermiosFlagsAndReadBackTheSame) {
    struct Case {
        LineSettings settings;
        speed_t speed;
        tcflag_t cflags;  // of CSIZE, PARENB, PARODD, CSTOPB
        bool parityCheck;
    };
    const Case cases[] = {
        {{9600, 8, Parity::Even, StopBits::One}, B9600, CS8 | PARENB, true},
        {{115200, 8, Parity::None, StopBits::One}, B115200, CS8, false},
        {{4800, 7, Parity::Odd, StopBits::Two}, B4800, CS7 | PARENB | PARODD | CSTOPB, true},
        {{300, 6, Parity::None, StopBits::Two}, B300, CS6 | CSTOPB, false},
        {{50, 5, Parity::Even, StopBits::One}, B50, CS5 | PARENB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.baudRate);
        termios t{};
        t.c_iflag = ICRNL | IXON | PARMRK | IGNPAR;  // a cooked line to start from
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
        // The parity and stop bits all start set, so a row passes only if the unwanted ones are
        // cleared: 115200 8N1 must lose PARENB, PARODD and CSTOPB and keep CS8.
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS;
        ASSERT_TRUE(applyLineFormat(c.settings, t));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.cflags);
        // CRTSCTS was set above, so hardware flow control must have been switched off.
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), CLOCAL | CREAD);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parityCheck);
        EXPECT_EQ(t.c_iflag & IGNPAR, 0u) << "bytes with a parity error must not vanish";
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_TRUE(runsRawAt(t, c.speed));
        // No row uses 38400, so the refusal rests on speed alone.
        EXPECT_FALSE(runsRawAt(t, B38400));

        LineSettings base;
        // The last check then shows that dtr comes through from base.
        base.dtr = false;
        const LineSettings back = lineFormatOf(t, base);
        EXPECT_EQ(back.baudRate, c.settings.baudRate);
        EXPECT_EQ(back.byteSize, c.settings.byteSize);
        EXPECT_EQ(back.parity, c.settings.parity);
        EXPECT_EQ(back.stopBits, c.settings.stopBits);
        EXPECT_FALSE(back.dtr) << "the modem lines are not part of the record";
    }
}

}  // namespace
}  // namespace platform
