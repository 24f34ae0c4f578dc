# The include-direction check on a small tree of its own: it must name the file,
# the line and the layers of an include that reaches up, and of a folder that has
# no layer, and pass a tree whose includes all point down.
# Run as: cmake -DWORK_DIR=<scratch folder> -P check_include_directions_selftest.cmake
cmake_minimum_required(VERSION 3.25)

set(check ${CMAKE_CURRENT_LIST_DIR}/check_include_directions.cmake)

function(write_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/platform/system/clock.h "#pragma once\n")
  file(WRITE ${root}/dialog/window.h "#pragma once\n")
  file(WRITE ${root}/sim/device.cpp "#include \"platform/system/clock.h\"\n#include \"device.h\"\n")
  file(WRITE ${root}/app/startup.cpp
    "// the shell\n#include \"platform/system/clock.h\"\n#include <vector>\n#include \"gtest/gtest.h\"\n")
  file(WRITE ${root}/tests/any_test.cpp "#include \"dialog/window.h\"\n#include \"sim/x.h\"\n")
endfunction()

function(run_check root out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${check}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(expect_in output text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check's output lacks \"${text}\":\n${output}")
  endif()
endfunction()

# Downward includes, a file beside the source, a system header and a folder the
# tree does not have: all pass.
set(good ${WORK_DIR}/good)
write_tree(${good})
run_check(${good} result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that keeps the layering failed the check:\n${output}")
endif()

# app/ reaching up into dialog/ and sideways into sim/, in one file; a folder that
# has no layer.
set(bad ${WORK_DIR}/bad)
write_tree(${bad})
file(WRITE ${bad}/app/startup.cpp
  "#include \"platform/system/clock.h\"\n#include \"dialog/window.h\"\n  #  include \"sim/device.h\"\n")
file(WRITE ${bad}/extras/tool.cpp "int main() {}\n")
# platform/ files outside its service folders, and includes that name no folder.
file(WRITE ${bad}/platform/loose.cpp "#include \"platform/system/clock.h\"\n")
file(WRITE ${bad}/sim/device.cpp "#include \"platform/widget.h\"\n")
file(WRITE ${bad}/tests/any_test.cpp "#include \"platform/gadgets/clock.h\"\n")
run_check(${bad} result output)
if(result EQUAL 0)
  message(FATAL_ERROR "includes against the layering passed the check:\n${output}")
endif()
expect_in("${output}" "app/startup.cpp:2: app/ includes \"dialog/window.h\"")
expect_in("${output}" "app/startup.cpp:3: app/ includes \"sim/device.h\"")
expect_in("${output}" "extras/tool.cpp: the folder extras/ has no place in the layering")
expect_in("${output}" "platform/loose.cpp: platform/ keeps its files in its folders")
expect_in("${output}" "sim/device.cpp:1: includes \"platform/widget.h\", which names none")
expect_in("${output}" "tests/any_test.cpp:1: includes \"platform/gadgets/clock.h\"")
string(FIND "${output}" "app/startup.cpp:1:" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "an include that points down was reported:\n${output}")
endif()
message(STATUS "the include-direction check names what reaches up and passes the rest")
