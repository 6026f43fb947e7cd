#!/usr/bin/env bash
# Builds the Debian package pravelo_<version>_amd64.deb: scripts/package.sh [BUILD_DIR] (build-package by
# default). Prints the package's path.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" dpkg-dev file
dir="$(realpath -m "${1:-$ROOT/build-package}")"
if [ -f "$dir/CMakeCache.txt" ]; then
  build "$dir" -- Pravelo
else
  build "$dir" -DPRAVELO_TESTS=OFF -DPRAVELO_BENCH=OFF -- Pravelo
fi
rm -f "$dir"/pravelo_*.deb
(cd "$dir" && cpack -G DEB >"$dir/cpack.log") || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$dir"/pravelo_*_amd64.deb
