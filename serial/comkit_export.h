// The export switch of the serial link library.
//
// The shared library Comkit is compiled with hidden visibility and exports exactly
// the two classes marked COMKIT_API (a version script enforces the same at link
// time).  On Windows, Comkit.dll exports them by dllexport while it is built
// (COMKIT_BUILDING) and its users import them by dllimport; a DLL with any dllexport
// exports nothing else.  The linked-in form (target comkit_static, COMKIT_LINKED_IN defined for it
// and for everything that links it) exports nothing and adds the members that the
// linked-in form carries (CMySerial::devicePath, CMySerial1::ownerDialog).
//
// The two forms lay the classes out differently, so each declares them in an inline
// namespace of its own (COMKIT_FORM_NS): callers write CMySerial as always, but code
// compiled for one form and linked against the other finds none of its symbols and
// fails at link time.  libComkit.so's exported names therefore read
// comkit_library::CMySerial::... (comkit.map).
#pragma once

#if defined(COMKIT_LINKED_IN)
#define COMKIT_API
#define COMKIT_FORM_NS comkit_linked_in
#elif defined(_WIN32) && defined(COMKIT_BUILDING)
#define COMKIT_API __declspec(dllexport)
#define COMKIT_FORM_NS comkit_library
#elif defined(_WIN32)
#define COMKIT_API __declspec(dllimport)
#define COMKIT_FORM_NS comkit_library
#else
#define COMKIT_API __attribute__((visibility("default")))
#define COMKIT_FORM_NS comkit_library
#endif
