// The export switch of the serial link library.
//
// The shared library Comkit is compiled with hidden visibility and exports exactly
// the two classes marked COMKIT_API (a version script enforces the same at link
// time).  The linked-in form (target comkit_static, COMKIT_LINKED_IN defined for it
// and for everything that links it) exports nothing and adds the members that the
// linked-in form carries (CMySerial::devicePath, CMySerial1::ownerDialog).
#pragma once

#if defined(COMKIT_LINKED_IN)
#define COMKIT_API
#else
#define COMKIT_API __attribute__((visibility("default")))
#endif
