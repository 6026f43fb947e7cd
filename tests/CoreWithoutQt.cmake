# Fails when the core includes a Qt header or links a Qt target:
#   cmake -DSOURCE_DIR=<tree> -DLINKS_FILE=<file written by tests/CMakeLists.txt> [-DFILES=a.cpp;b.h] -P CoreWithoutQt.cmake
# FILES replaces the core's own files (to try the check on a list by hand); without LINKS_FILE the links are
# not looked at.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QtInCore.cmake)

set(faults)
pravelo_qt_includes(includes ${SOURCE_DIR} ${FILES})
list(LENGTH PRAVELO_CORE_FILES scanned)
foreach(hit IN LISTS includes)
  list(APPEND faults "includes Qt: ${hit}")
endforeach()

if(LINKS_FILE)
  # One "PROPERTY=value" line per property of pravelo_core.
  file(STRINGS ${LINKS_FILE} properties)
  set(direct FALSE)
  foreach(property IN LISTS properties)
    string(REGEX MATCH "^[A-Z_]+" name "${property}")
    if(name MATCHES "LINK_LIBRARIES$")
      string(REGEX MATCHALL "Qt6?::[A-Za-z0-9_]+" targets "${property}")
      if(targets)
        list(JOIN targets ", " targets)
        list(APPEND faults "links Qt: its ${name} names ${targets}")
        set(direct TRUE)
      endif()
    elseif(name STREQUAL "COMPILE_DEFINITIONS" AND NOT direct)
      # Qt's targets define these in whatever links them, also through a library in between.
      string(REGEX MATCHALL "QT_[A-Z]+_LIB" definitions "${property}")
      if(definitions)
        list(JOIN definitions ", " definitions)
        list(APPEND faults "links Qt through another library: it is compiled with ${definitions}")
      endif()
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The core must have no Qt (it builds for Windows, which has none):\n  ${text}")
endif()
if(LINKS_FILE)
  message(STATUS "No Qt in the core: ${scanned} files, nor among its links")
else()
  message(STATUS "No Qt in the core: ${scanned} files")
endif()
