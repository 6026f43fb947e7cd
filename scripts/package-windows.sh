#!/usr/bin/env bash
# Builds the Windows program Pravelo.exe (x86-64, one file that needs only the system's DLLs) with MinGW-w64:
# scripts/package-windows.sh [BUILD_DIR] (build-windows-package by default). Prints the program's path.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
dir="$(realpath -m "${1:-$ROOT/build-windows-package}")"
cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPRAVELO_QT=OFF -DPRAVELO_TESTS=OFF -DPRAVELO_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$JOBS" --target Pravelo
mkdir -p "$dir/package"
x86_64-w64-mingw32-strip -o "$dir/package/Pravelo.exe" "$dir/win32/Pravelo.exe"
ls "$dir/package/Pravelo.exe"
