// Which of the two programs this code is compiled into.  The upgrade core is built
// twice: once for the Unicode program over libComkit.so, once for the ANSI program
// with the serial classes linked in (COMKIT_LINKED_IN, QUILLON_ANSI_BUILD).
#pragma once

namespace upgrade {

#ifdef QUILLON_ANSI_BUILD
inline constexpr bool kAnsiBuild = true;
#else
inline constexpr bool kAnsiBuild = false;
#endif

}  // namespace upgrade
