# The Linux programs that the Windows tests run beside the Windows ones, built with
# the host's own compiler from this same source tree into build-windows/host:
# quillon-sim-pty, the peer on a COM port (a pseudo-terminal that Wine maps to
# COMn).  Included by QuillonWindows.cmake when cross-compiling.
#
# QUILLON_HOST_SIM_PTY: the path of the host's quillon-sim-pty, for tests/.
if(NOT QUILLON_BUILD_TESTS)
  return()
endif()

include(ExternalProject)

set(QUILLON_HOST_BINARY_DIR ${PROJECT_BINARY_DIR}/host)
set(QUILLON_HOST_SIM_PTY ${QUILLON_HOST_BINARY_DIR}/tools/sim-pty/quillon-sim-pty)

# The compiler cache of the cross build serves the host build too.
set(quillon_host_launchers)
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER)
    list(APPEND quillon_host_launchers
      -DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# No toolchain file is passed on: the host's compilers are found as in a plain build.
# Built every time (a build with nothing to do takes a moment), so that a change of
# the simulator reaches the Windows tests.
ExternalProject_Add(quillon_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${QUILLON_HOST_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DQUILLON_BUILD_GUI=OFF
    -DQUILLON_BUILD_TESTS=OFF
    -DQUILLON_BUILD_BENCH=OFF
    ${quillon_host_launchers}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quillon-sim-pty
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QUILLON_HOST_SIM_PTY}
  INSTALL_COMMAND "")
