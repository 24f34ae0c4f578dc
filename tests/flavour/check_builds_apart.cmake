# Fails when the two forms of a library that is built once per program (FIRST and
# SECOND) define a symbol in common.  Each form's types and functions sit in the
# inline namespace of its build, so every strong symbol differs between the two; a
# shared one means something with the build's layout or behaviour was declared
# outside that namespace, and an object of one build could then link against the
# other.  Weak symbols (inline functions, templates) are left out: they are merged
# by the linker and carry the namespace of what they belong to anyway.  A shared
# library (.so) is read for its exports.
#
# Windows objects (PE/COFF, OBJDUMP given): nm shows no weak symbols there; inline
# functions and templates sit in COMDAT sections instead, which `objdump -h` names,
# so those symbols are left out.  A DLL is read for its export table.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/dll_exports.cmake)

# The symbols of an archive's COMDAT sections (the linker keeps one of each).
function(comdat_symbols file out)
  execute_process(COMMAND ${OBJDUMP} -h ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REGEX MATCHALL "COMDAT [^ )]+" entries "${listing}")
  list(TRANSFORM entries REPLACE "^COMDAT " "")
  list(REMOVE_DUPLICATES entries)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

function(defined_symbols file out)
  if(OBJDUMP AND file MATCHES "\\.dll$")
    dll_exports(${file} symbols)
    set(${out} "${symbols}" PARENT_SCOPE)
    return()
  endif()
  if(file MATCHES "\\.so$")
    set(scope -D)
  else()
    set(scope -g)
  endif()
  execute_process(COMMAND ${NM} ${scope} --defined-only ${file}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ [TDBR] [^\n]+" entries "${listing}")
  set(symbols "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-f]+ [TDBR] " "" symbol "${entry}")
    list(APPEND symbols "${symbol}")
  endforeach()
  list(REMOVE_DUPLICATES symbols)
  if(OBJDUMP)
    comdat_symbols(${file} linkOnce)
    if(linkOnce)
      list(REMOVE_ITEM symbols ${linkOnce})
    endif()
  endif()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

defined_symbols(${FIRST} first)
defined_symbols(${SECOND} second)
if(NOT first OR NOT second)
  message(FATAL_ERROR "no symbols read from ${FIRST} or ${SECOND}")
endif()
set(shared "")
foreach(symbol IN LISTS first)
  if(symbol IN_LIST second)
    execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(APPEND shared "\n  ${name}")
  endif()
endforeach()
if(shared)
  message(FATAL_ERROR "${FIRST} and ${SECOND} both define:${shared}")
endif()
list(LENGTH first count)
message(STATUS "${FIRST} and ${SECOND}: no symbol in common (${count} in the first)")
