#!/usr/bin/env bash
# Builds the Windows program Pravelo.exe (x86-64, one file that needs only the system's DLLs) with MinGW-w64,
# and its two packages: scripts/package-windows.sh [BUILD_DIR] (build-windows-package by default).
#   BUILD_DIR/package/Pravelo-<version>-x64.msi   for an administrator to install on every machine of a room
#   BUILD_DIR/package/Pravelo-<version>-x64.zip   the program alone, for a stick or a share
# PRAVELO_PREPARED_INI=FILE puts FILE into the MSI, installed as Quorvast.ini beside the program. Prints the
# paths of the program, the MSI and the zip.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wixl python3
dir="$(realpath -m "${1:-$ROOT/build-windows-package}")"
prepared=""
if [ -n "${PRAVELO_PREPARED_INI:-}" ]; then
  prepared="$(realpath -e "$PRAVELO_PREPARED_INI")" ||
    { echo "package-windows.sh: no settings file at $PRAVELO_PREPARED_INI" >&2; exit 2; }
fi
cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPRAVELO_QT=OFF -DPRAVELO_TESTS=OFF -DPRAVELO_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$JOBS" --target Pravelo
mkdir -p "$dir/package"
x86_64-w64-mingw32-strip -o "$dir/package/Pravelo.exe" "$dir/win32/Pravelo.exe"
# The version of the top-level project(), as the program's version record has it.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
ls "$dir/package/Pravelo.exe"
bash "$ROOT/scripts/windows/make-packages.sh" "$dir/package/Pravelo.exe" "$version" "$dir/package" ${prepared:+"$prepared"}
