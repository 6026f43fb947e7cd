# Windows x64 with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix), for the core and its tests:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.toolchain.cmake
# The posix thread model: the win32 one has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PRAVELO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PRAVELO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PRAVELO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PRAVELO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PRAVELO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs only the system's DLLs: the C++ runtime and winpthread are linked in. (-municode, for
# wWinMain, belongs to the front end's program; the tests have a plain main.)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest runs the programs under Wine, in the prefix scripts/wine.sh makes (scripts/with-wine.sh).
cmake_path(SET PRAVELO_WINE_RUN NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PRAVELO_WINE_RUN})
