// Which of the two programs this code is compiled into.  The application core, the
// upgrade procedure and the wizard window are built twice from one source: once for
// `Upgrade` (UTF-16 native strings, serial classes from libComkit.so) and once for
// `AnsiUpgrade` (QUILLON_ANSI_BUILD: ANSI code page strings, serial classes linked
// in).
//
// Everything that is built twice lives in the inline namespace QUILLON_BUILD_NS of
// its own namespace (app, upgrade, dialog), so the two builds' types and functions
// have different symbols: an object of one build linked against the other fails at
// link time instead of running with another layout.  The serial classes do the same
// by their own switch (COMKIT_LINKED_IN, serial/comkit_export.h).
//
// Thread safety: constants only.
#pragma once

#ifdef QUILLON_ANSI_BUILD
#define QUILLON_BUILD_NS ansi_build
#else
#define QUILLON_BUILD_NS unicode_build
#endif

namespace flavour {

#ifdef QUILLON_ANSI_BUILD
inline constexpr bool kAnsiBuild = true;
#else
inline constexpr bool kAnsiBuild = false;
#endif

}  // namespace flavour
