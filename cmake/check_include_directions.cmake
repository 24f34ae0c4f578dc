# Fails, naming file and line, when a source includes a header of a layer that it
# may not use.  Run as: cmake -DSOURCE_DIR=<tree> -P check_include_directions.cmake
#
# A layer is a top-level folder.  Each one below names the layers it builds on
# directly; it may include those and, through them, every layer further down,
# lowest first (the README's layout section draws the same picture):
#
#   flavour, catalog             the build flavour; the text catalog's names (header only)
#   platform, res                the OS stand-ins; the wizard's pictures
#   serial, sim                  the serial library; the simulated interface
#   upgrade                      protocol, image selection, worker (on serial, catalog)
#   app                          application shell (on platform, catalog)
#   dialog                       the wizard's windows (on app and upgrade; the resource
#                                ids of res/ for the Windows window)
#   cli, tools                   the command line (app, upgrade, sim); sim-pty (sim)
#   programs                     the composition root (dialog, cli, sim)
#
# tests/, fuzz/ and bench/ stand above every layer and may include any of them.
#
# A layer may keep its files in folders of its own, all of them one layer: platform/
# has one folder per service (comm, ports, registry, system).  Its files live in
# those folders only, and every include of it names the folder, in every source of
# the tree (tests/, fuzz/ and bench/ too).
# A quoted include without a folder ("x.h") names a file beside the source and is
# always allowed; one whose first part is not a folder of the tree is left to the
# compiler.
cmake_minimum_required(VERSION 3.25)

set(QUILLON_LAYER_flavour)
set(QUILLON_LAYER_catalog flavour)
set(QUILLON_LAYER_platform)
set(QUILLON_LAYER_res)
set(QUILLON_LAYER_serial platform)
set(QUILLON_LAYER_sim platform)
set(QUILLON_LAYER_upgrade serial catalog)
set(QUILLON_LAYER_app platform catalog)
set(QUILLON_LAYER_journal upgrade)
set(QUILLON_LAYER_dialog app upgrade journal res)
set(QUILLON_LAYER_cli app upgrade journal sim)
set(QUILLON_LAYER_tools sim)
set(QUILLON_LAYER_programs dialog cli sim)
set(QUILLON_LAYERS flavour catalog platform res serial sim upgrade journal app dialog cli tools programs)
set(QUILLON_ABOVE_ALL tests fuzz bench)
set(QUILLON_FOLDERS_platform comm ports registry system)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P check_include_directions.cmake")
endif()

# The layers each layer may include: itself and everything it builds on, directly
# or through another layer.
foreach(layer ${QUILLON_LAYERS})
  set(reach ${layer})
  set(queue ${QUILLON_LAYER_${layer}})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND queue ${QUILLON_LAYER_${next}})
    endif()
  endwhile()
  set(QUILLON_REACH_${layer} ${reach})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.cc)
set(violations "")
set(checked 0)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" layer "${source}")
  # Build folders and hidden folders hold no sources of ours.
  if(layer STREQUAL source OR layer MATCHES "^(build|\\.)")
    continue()
  endif()
  set(above_all FALSE)
  if(layer IN_LIST QUILLON_ABOVE_ALL)
    set(above_all TRUE)
  elseif(NOT layer IN_LIST QUILLON_LAYERS)
    string(APPEND violations
      "${source}: the folder ${layer}/ has no place in the layering; give it one in "
      "cmake/check_include_directions.cmake and the README\n")
    continue()
  elseif(DEFINED QUILLON_FOLDERS_${layer})
    string(REGEX MATCH "^[^/]+/([^/]+)/" in_folder "${source}")
    if(NOT in_folder OR NOT CMAKE_MATCH_1 IN_LIST QUILLON_FOLDERS_${layer})
      list(JOIN QUILLON_FOLDERS_${layer} ", " folders)
      string(APPEND violations
        "${source}: ${layer}/ keeps its files in its folders (${folders}); give this "
        "file one of them\n")
    endif()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${SOURCE_DIR}/${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    if(NOT included MATCHES "^([^/]+)/")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${target})
      continue()
    endif()
    if(DEFINED QUILLON_FOLDERS_${target})
      string(REGEX MATCH "^[^/]+/([^/]+)/" in_folder "${included}")
      if(NOT in_folder OR NOT CMAKE_MATCH_1 IN_LIST QUILLON_FOLDERS_${target})
        list(JOIN QUILLON_FOLDERS_${target} ", " folders)
        string(APPEND violations
          "${source}:${number}: includes \"${included}\", which names none of "
          "${target}/'s folders (${folders})\n")
      endif()
    endif()
    if(above_all)
      continue()
    endif()
    if(NOT target IN_LIST QUILLON_REACH_${layer})
      string(APPEND violations
        "${source}:${number}: ${layer}/ includes \"${included}\", but ${target}/ is not "
        "below ${layer}/\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the layering:\n${violations}")
endif()
message(STATUS "include directions: ${checked} sources, all within their layers")
