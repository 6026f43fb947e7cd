#!/usr/bin/env bash
# Builds the Windows program Pravelo.exe (x86-64, one file that needs only the system's DLLs) with MinGW-w64,
# and its two packages: scripts/package-windows.sh [BUILD_DIR] (build-windows-package by default).
#   BUILD_DIR/package/Pravelo-<version>-x64.msi   for an administrator to install on every machine of a room
#   BUILD_DIR/package/Pravelo-<version>-x64.zip   the program alone, for a stick or a share
# PRAVELO_PREPARED_INI=FILE puts FILE into the MSI, installed as Quorvast.ini beside the program.
# PRAVELO_SIGN_PFX=FILE PRAVELO_SIGN_PASSWORD=... signs the program before it is packed and the MSI
# (scripts/windows/sign.sh names the other settings; docs/signing.md). Prints the paths of the program, the MSI
# and the zip.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wixl python3 \
  ${PRAVELO_SIGN_PFX:+osslsigncode}
dir="$(realpath -m "${1:-$ROOT/build-windows-package}")"
prepared=""
if [ -n "${PRAVELO_PREPARED_INI:-}" ]; then
  prepared="$(realpath -e "$PRAVELO_PREPARED_INI")" ||
    { echo "package-windows.sh: no settings file at $PRAVELO_PREPARED_INI" >&2; exit 2; }
fi
# Before the build, not after it.
if [ -n "${PRAVELO_SIGN_PFX:-}" ] && ! { [ -f "$PRAVELO_SIGN_PFX" ] && [ -r "$PRAVELO_SIGN_PFX" ]; }; then
  echo "package-windows.sh: no certificate file to read at $PRAVELO_SIGN_PFX (PRAVELO_SIGN_PFX)" >&2
  exit 2
fi
cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPRAVELO_QT=OFF -DPRAVELO_TESTS=OFF -DPRAVELO_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$JOBS" --target Pravelo
mkdir -p "$dir/package"
program="$dir/package/Pravelo.exe"
if [ -z "${PRAVELO_SIGN_PFX:-}" ]; then
  x86_64-w64-mingw32-strip -o "$program" "$dir/win32/Pravelo.exe"
else
  # Signed aside and moved into place: a failure leaves no unsigned program where a signed one is asked for.
  x86_64-w64-mingw32-strip -o "$program.part" "$dir/win32/Pravelo.exe"
  bash "$ROOT/scripts/windows/sign.sh" "$program.part" || { rm -f "$program.part"; exit 1; }
  mv -f "$program.part" "$program"
fi
# The version of the top-level project(), as the program's version record has it.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
ls "$program"
bash "$ROOT/scripts/windows/make-packages.sh" "$program" "$version" "$dir/package" ${prepared:+"$prepared"}
