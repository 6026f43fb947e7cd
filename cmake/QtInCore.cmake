# The core (these folders, their system back ends included) has no Qt: it builds for Windows, where there is
# none. Read at configure time by the Windows build and by the test that keeps it so (tests/CoreWithoutQt.cmake).
set(PRAVELO_CORE_DIRS core system)

# pravelo_qt_includes(OUT SOURCE_DIR [FILES...]): "file: include line" for each include of a Qt header (<Q...>,
# <qt...>) or of the Qt front end ("qt/...") in FILES, by default every source and header of the core folders
# under SOURCE_DIR; those files are left in PRAVELO_CORE_FILES.
function(pravelo_qt_includes out source_dir)
  set(files ${ARGN})
  if(NOT files)
    # A configure looks again when files come or go; a script (cmake -P) looks each time anyway.
    if(CMAKE_SCRIPT_MODE_FILE)
      set(again)
    else()
      set(again CONFIGURE_DEPENDS)
    endif()
    foreach(dir IN LISTS PRAVELO_CORE_DIRS)
      file(GLOB_RECURSE found ${again}
           ${source_dir}/${dir}/*.h ${source_dir}/${dir}/*.hpp ${source_dir}/${dir}/*.c ${source_dir}/${dir}/*.cc
           ${source_dir}/${dir}/*.cpp ${source_dir}/${dir}/*.inl)
      list(APPEND files ${found})
    endforeach()
  endif()
  set(hits)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt)")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      file(RELATIVE_PATH name ${source_dir} ${file})
      list(APPEND hits "${name}: ${line}")
    endforeach()
  endforeach()
  set(${out} ${hits} PARENT_SCOPE)
  set(PRAVELO_CORE_FILES ${files} PARENT_SCOPE)
endfunction()
