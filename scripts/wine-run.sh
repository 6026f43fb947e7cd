#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix scripts/wine.sh made (WINEPREFIX and the rest come from the
# environment): the Windows build's CMAKE_CROSSCOMPILING_EMULATOR. The program's exit status is kept.
set -o pipefail
# On a desktop of scripts/windows-desktop.sh when one is named (PRAVELO_WINE_DESKTOP): its display, its prefix
# and its locale. Sourcing it sets LANG, which the shell itself cannot take up.
if [ -n "${PRAVELO_WINE_DESKTOP:-}" ]; then
  if [ ! -f "$PRAVELO_WINE_DESKTOP/env" ]; then
    echo "wine-run.sh: no desktop in $PRAVELO_WINE_DESKTOP (scripts/windows-desktop.sh start)" >&2
    exit 2
  fi
  source "$PRAVELO_WINE_DESKTOP/env" 2>/dev/null
  PRAVELO_WINE_DISPLAY="$DISPLAY"
fi
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "wine-run.sh: no Wine prefix (WINEPREFIX); run through scripts/with-wine.sh, for example" >&2
  echo "  scripts/with-wine.sh ctest --test-dir build-windows -L windows" >&2
  exit 2
fi
# No display unless one is named for Wine (PRAVELO_WINE_DISPLAY): the core's tests need none, and the X
# tests' display is not theirs to touch.
unset DISPLAY WAYLAND_DISPLAY
[ -n "${PRAVELO_WINE_DISPLAY:-}" ] && export DISPLAY="$PRAVELO_WINE_DISPLAY"
# A run that failed without printing a thing never started (Wine's start of a process fails now and then on a
# loaded machine; every program run here prints): it is started again. Wine's console ends lines with CR LF;
# ctest would keep the CR in the test names it lists.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ]; then
    break
  fi
  echo "wine-run.sh: $1 ended with $status before printing anything (start $attempt of 3)" >&2
  sleep 1
done
tr -d '\r' <"$out"
exit "$status"
