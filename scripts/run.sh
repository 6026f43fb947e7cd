#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pravelo on the current display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}"
build "$ROOT/build" -DPRAVELO_TESTS=OFF -DPRAVELO_BENCH=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Pravelo is built ($ROOT/build/qt/app/Pravelo) but there is no display to show it on:" >&2
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Run this from a desktop session, or start an X server" >&2
  echo "(for example: Xvfb :5 & DISPLAY=:5 $0)." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then
  echo "Pravelo is built, but the display '$DISPLAY' cannot be opened (no X server there, or no permission)." >&2
  exit 1
fi
exec "$ROOT/build/qt/app/Pravelo"
