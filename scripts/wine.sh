# A Wine prefix of our own for the Windows build's programs, made once per run under a work folder (64-bit,
# no Mono, no Gecko, no debug chatter), with a wineserver that stays up so that each test process starts in
# a tenth of a second instead of two and a half. Sourced. `wine_environment WORKDIR` exports the prefix's
# settings, which scripts/wine-run.sh (the build's emulator) reads; `start_wine` makes the prefix (it may
# run in the background); `stop_wine` stops that prefix's wineserver and its programs.

wine_environment() { # wine_environment WORKDIR
  export WINEPREFIX="$1/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

start_wine() { # start_wine [NICENESS]: the prefix is made at that niceness (default 0), the wineserver runs at ours
  mkdir -p "$WINEPREFIX"
  # Away from any display: the first start shows a window for some seconds and clears the X root, which
  # would spoil the X tests running beside it. The core's tests need none (wine-run.sh).
  env -u DISPLAY -u WAYLAND_DISPLAY wineserver -p || { echo "wine: wineserver did not start" >&2; return 1; }
  env -u DISPLAY -u WAYLAND_DISPLAY nice -n "${1:-0}" timeout 180 wineboot -i ||
    { echo "wine: the prefix was not made" >&2; return 1; }
}

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  # By the prefix: only this run's wineserver.
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}
