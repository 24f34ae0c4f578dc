# quillon_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [PREFIX <prefix>] [LOCK <resource>] [OWN_MAIN])
# One GoogleTest executable; each test case becomes a CTest test carrying the labels
# (unit, integration, threaded, gui, slow), its name led by PREFIX when given.
# A second build of the same sources (a target named *_ansi_*) is led by "ansi."
# unless it names its own prefix, so no test name is registered twice.
# OWN_MAIN: the sources bring their own main() (the Qt tests start a QApplication),
# so GoogleTest's is not linked.  LOCK: tests holding the same resource never run at
# the same time (the Windows windows share one desktop: its foreground and keyboard).  Discovery runs before the tests, not at build
# time, so sanitizer builds do not run binaries while building.
function(quillon_add_test name)
  cmake_parse_arguments(T "OWN_MAIN" "PREFIX;LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT DEFINED T_PREFIX AND name MATCHES "_ansi_")
    set(T_PREFIX "ansi.")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Test discovery passes properties as a flat list, so several labels travel as
  # one ("integration-threaded"); `ctest -L threaded` matches labels as a regular
  # expression and still finds it.
  string(JOIN "-" labels ${T_LABELS})
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK "${T_LOCK}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300 ${lock})
endfunction()

# quillon_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(quillon_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZERS ${name})
endfunction()
