# Stages the Windows package's files and writes, from the one list, what the
# installer and the zip take:
#
#   cmake -DLIST=package_files.cmake -DSTAGE=DIR -DTOP=NAME -DOUT=DIR [-DSTRIP=PROGRAM]
#         -P stage_files.cmake
#
# LIST sets QUILLON_PACKAGE_FILES to pairs: the file's place in the install folder
# ('/'-separated), then its source.  The files are copied to STAGE/TOP/<place>;
# programs and DLLs without their debugging information when STRIP is given.  OUT
# receives:
#   files.txt            each place, one a line, sorted: the package's file list
#   zip_files.txt        TOP/<place>, one a line, for the zip
#   install_files.nsh    the installer's SetOutPath and File lines
#   check_files.nsh      one "!insertmacro QuillonCheckFree PLACE" line a file, for
#                        the test that no file of an installed copy is in use
#   uninstall_files.nsh  the uninstaller's Delete lines, then RMDir of each folder,
#                        deepest first; RMDir without /r removes only empty folders,
#                        so files the user added stay, and their folders with them
cmake_minimum_required(VERSION 3.25)

foreach(var LIST STAGE TOP OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stage_files.cmake: ${var} is not set")
  endif()
endforeach()

set(QUILLON_PACKAGE_FILES "")
include(${LIST})
list(LENGTH QUILLON_PACKAGE_FILES count)
math(EXPR odd "${count} % 2")
if(count EQUAL 0 OR odd)
  message(FATAL_ERROR "stage_files.cmake: ${LIST} holds no list of pairs")
endif()

# NSIS reads $ as the start of a variable and ends a string at its quote; a name
# with a quote or a control character has no place in the package.
function(nsis_text out text)
  if(text MATCHES "[\"`'\r\n\t]")
    message(FATAL_ERROR "stage_files.cmake: a name NSIS cannot quote: ${text}")
  endif()
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${STAGE})
set(places "")
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET QUILLON_PACKAGE_FILES ${i} place)
  list(GET QUILLON_PACKAGE_FILES ${j} source)
  if(place MATCHES "^/|\\\\|(^|/)\\.\\.?(/|$)" OR place STREQUAL "")
    message(FATAL_ERROR "stage_files.cmake: not a place inside the install folder: ${place}")
  endif()
  if(place IN_LIST places)
    message(FATAL_ERROR "stage_files.cmake: ${place} is listed twice")
  endif()
  list(APPEND places "${place}")
  set(target "${STAGE}/${TOP}/${place}")
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(STRIP AND place MATCHES "\\.(exe|dll)$")
    execute_process(COMMAND ${STRIP} --strip-debug -o "${target}" "${source}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "stage_files.cmake: ${STRIP} failed on ${source}")
    endif()
  else()
    file(COPY_FILE "${source}" "${target}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
list(SORT places)

set(list_text "")
set(zip_text "")
set(install_text "")
set(uninstall_text "")
set(check_text "")
set(folders "")
set(current_folder "-")
foreach(place IN LISTS places)
  string(APPEND list_text "${place}\n")
  string(APPEND zip_text "${TOP}/${place}\n")
  get_filename_component(folder "${place}" DIRECTORY)
  string(REPLACE "/" "\\" windows_place "${place}")
  nsis_text(windows_place "${windows_place}")
  nsis_text(source "${STAGE}/${TOP}/${place}")
  if(NOT folder STREQUAL current_folder)
    set(current_folder "${folder}")
    if(folder STREQUAL "")
      string(APPEND install_text "SetOutPath \"$INSTDIR\"\n")
    else()
      string(REPLACE "/" "\\" windows_folder "${folder}")
      nsis_text(windows_folder "${windows_folder}")
      string(APPEND install_text "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
    endif()
  endif()
  string(APPEND install_text "File \"${source}\"\n")
  string(APPEND uninstall_text "Delete \"$INSTDIR\\${windows_place}\"\n")
  string(APPEND check_text "!insertmacro QuillonCheckFree \"${windows_place}\"\n")
  # Every folder on the way, so that each is removed once it is empty.
  while(NOT folder STREQUAL "")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
# A folder sorts before everything inside it, so the reverse order is deepest first.
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  nsis_text(windows_folder "${windows_folder}")
  string(APPEND uninstall_text "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

file(WRITE ${OUT}/files.txt "${list_text}")
file(WRITE ${OUT}/zip_files.txt "${zip_text}")
file(WRITE ${OUT}/install_files.nsh "${install_text}")
file(WRITE ${OUT}/uninstall_files.nsh "${uninstall_text}")
file(WRITE ${OUT}/check_files.nsh "${check_text}")
