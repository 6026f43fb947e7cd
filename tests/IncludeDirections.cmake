# Fails when a folder includes a header of a folder it may not use: the core's layers never turn back, no
# core folder names a system back end or a front end, and each front end uses its own system only.
#   cmake -DSOURCE_DIR=<tree> -P IncludeDirections.cmake
# Quoted includes are read; a name without a folder is the including file's own folder (or a generated
# header). Core headers are named from core/ ("capture/StripController.h"), all others from the top.

cmake_minimum_required(VERSION 3.25)

# folder | the folders it may include besides itself
set(rules
  "core/base|"
  "core/imaging|core/base"
  "core/ports|core/base core/imaging"
  "core/settings|core/base"
  "core/output|core/base core/imaging core/ports core/settings"
  "core/collect|core/base core/imaging core/ports core/settings core/output"
  "core/check|core/base core/imaging core/ports core/settings core/output"
  "core/capture|core/base core/imaging core/ports core/settings core/output core/collect core/check"
  "system/linux|core/base core/imaging core/ports core/settings core/output"
  "system/windows|core/base core/imaging core/ports core/settings core/output"
  "qt|core/base core/imaging core/ports core/settings core/output core/collect core/check core/capture system/linux"
  "win32|core/base core/imaging core/ports core/settings core/output core/collect core/check core/capture system/windows")

set(core_folders base imaging ports settings output collect check capture)

# The folder of the table that an include names, or of a file (a path from the top).
function(folder_of out path)
  set(found "")
  foreach(rule IN LISTS rules)
    string(REGEX REPLACE "\\|.*" "" folder "${rule}")
    string(LENGTH "${folder}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${folder}/")
      set(found ${folder})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults)
set(scanned 0)
foreach(rule IN LISTS rules)
  string(REGEX REPLACE "\\|.*" "" folder "${rule}")
  string(REGEX REPLACE "^[^|]*\\|" "" allowed "${rule}")
  separate_arguments(allowed)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  foreach(file IN LISTS files)
    math(EXPR scanned "${scanned} + 1")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    folder_of(own "${name}") # the deepest folder of the table that holds the file
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" first "${included}")
      if(first STREQUAL "core")
        list(APPEND faults "${name}: ${included}: name core headers from core/ (without \"core/\")")
        continue()
      endif()
      if(first IN_LIST core_folders)
        set(target "core/${first}")
      else()
        folder_of(target "${included}")
        if(NOT target)
          continue() # a header of a library or of the build
        endif()
      endif()
      if(NOT target STREQUAL own AND NOT target IN_LIST allowed)
        list(APPEND faults "${name} (${own}) includes ${included} (${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the allowed directions:\n  ${text}")
endif()
message(STATUS "Include directions kept: ${scanned} files")
