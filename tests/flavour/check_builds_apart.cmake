# Fails when the two forms of a library that is built once per program (FIRST and
# SECOND) define a symbol in common.  Each form's types and functions sit in the
# inline namespace of its build, so every strong symbol differs between the two; a
# shared one means something with the build's layout or behaviour was declared
# outside that namespace, and an object of one build could then link against the
# other.  Weak symbols (inline functions, templates) are left out: they are merged
# by the linker and carry the namespace of what they belong to anyway.  A shared
# library (.so) is read for its exports.
cmake_minimum_required(VERSION 3.25)

function(defined_symbols file out)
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
