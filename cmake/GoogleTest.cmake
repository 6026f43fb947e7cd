# GoogleTest::gtest for the tests, and PRAVELO_GTEST_FOUND: the system's package natively; when cross compiling
# (there is no GoogleTest package for MinGW), built here from Debian's sources (package googletest).
set(PRAVELO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built when cross compiling")

set(PRAVELO_GTEST_FOUND FALSE)
if(CMAKE_DISABLE_FIND_PACKAGE_GTest)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  if(EXISTS ${PRAVELO_GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "")
    set(INSTALL_GTEST OFF CACHE BOOL "")
    # Defines GTest::gtest itself. EXCLUDE_FROM_ALL: only what the tests link is built.
    add_subdirectory(${PRAVELO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(PRAVELO_GTEST_FOUND TRUE)
  endif()
else()
  find_package(GTest QUIET)
  set(PRAVELO_GTEST_FOUND ${GTest_FOUND})
endif()
