#!/usr/bin/env bash
# A Windows desktop under Wine for the `windows` tests of the real Pravelo.exe: an X server with two monitors
# that Wine sees as two (Xorg with the dummy driver: 1920x1080 at 0,0 and 1920x1080 at 1920,200), openbox for
# stacking, a Japanese locale, a Wine prefix of its own, a print spooler of its own whose PDF queue writes
# into a folder here, and a background whose every pixel differs (kept as desktop.png, the reference).
#   scripts/windows-desktop.sh start DIR   # writes DIR/env (variables for the tests) and DIR/pids
#   scripts/windows-desktop.sh stop DIR    # stops what start started, by PID, and removes the prefix
set -euo pipefail
SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$SCRIPTS/servers.sh"
source "$SCRIPTS/wine.sh"

ACTION="${1:?start|stop}"
DIR="${2:?state folder}"
WIDTH=3840 HEIGHT=1280

# Stops what was started, shows the logs and ends.
fail() {
  echo "windows-desktop: $*" >&2
  local f
  for f in "$DIR"/*.log "$DIR"/cups/log/error_log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
  stop
  exit 1
}

# The pids file holds "PID START" lines, START the process's start time (clock ticks after boot): a PID that
# names another process by now, after a reboot or a long pause, is left alone.
started() { # started PID...: records the processes
  local pid
  for pid in "$@"; do echo "$pid $(start_time "$pid")" >>"$DIR/pids"; done
}
start_time() { # the 22nd field of /proc/PID/stat, after the command's name in parentheses
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  set -- ${stat##*) }
  echo "${20}"
}

stop() {
  [ -d "$DIR" ] || return 0
  # The prefix's wineserver and every Wine program of the prefix (the tests' programs included).
  if [ -d "$DIR/wine" ]; then
    (wine_environment "$DIR"; stop_wine)
  fi
  if [ -f "$DIR/pids" ]; then
    local pid start
    # Last started first: the spooler and the window manager before the X server.
    while read -r pid start; do
      [ -n "$start" ] && [ "$(start_time "$pid")" = "$start" ] && stop_pid "$pid"
    done < <(tac "$DIR/pids")
    rm -f "$DIR/pids"
  fi
  # The prefix is 0.7 GB; the logs and the folders of failed tests stay for a look.
  rm -rf "$DIR/wine" "$DIR/env"
}

if [ "$ACTION" = stop ]; then
  stop
  exit 0
fi
[ "$ACTION" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

stop
mkdir -p "$DIR"
rm -rf "$DIR/xorg" "$DIR/cups" "$DIR/pdf" "$DIR/locale" "$DIR/tests" "$DIR"/*.log "$DIR/env" "$DIR/desktop.png"
mkdir -p "$DIR/xorg/conf.d" "$DIR/tests"
: >"$DIR/pids"
unset DISPLAY WAYLAND_DISPLAY
# Whatever the caller had: this desktop has a prefix of its own.
unset WINEPREFIX WINESERVER WINELOADER

# Xorg with the dummy driver: Wine ignores Xvfb's monitors (xrandr --setmonitor, Xinerama) and sees one.
cat >"$DIR/xorg/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
    Virtual 3840 1280
  EndSubSection
EndSection
EOF
: >"$DIR/xorg/display"
exec 3>"$DIR/xorg/display"
/usr/lib/xorg/Xorg -displayfd 3 -config "$DIR/xorg/xorg.conf" -configdir "$DIR/xorg/conf.d" -noreset -nolisten tcp \
  -novtswitch -sharevts -logfile "$DIR/xorg.log" >"$DIR/xorg-out.log" 2>&1 </dev/null &
XORG_PID=$!
started "$XORG_PID"
exec 3>&-
wait_for 20 "Xorg wrote no display number" "$XORG_PID" test -s "$DIR/xorg/display" || fail "Xorg did not start"
export DISPLAY=":$(head -n1 "$DIR/xorg/display")"
wait_for 10 "Xorg did not answer on $DISPLAY" "$XORG_PID" xdpyinfo || fail "Xorg did not answer"
xrandr --addmode DUMMY1 1920x1080 || fail "xrandr: no second output"
xrandr --fb "${WIDTH}x${HEIGHT}" --output DUMMY0 --mode 1920x1080 --pos 0x0 \
  --output DUMMY1 --mode 1920x1080 --pos 1920x200 || fail "xrandr: the two monitors were not set"
[ "$(xrandr --listmonitors | head -n1)" = "Monitors: 2" ] || fail "xrandr lists $(xrandr --listmonitors | head -n1)"

SERVER_PIDS=()
start_window_manager "$DIR" || fail "openbox did not start"
started "${SERVER_PIDS[@]}"

# In English: the checks read the spooler's tools' answers.
if ! LC_ALL=C start_print_spooler "$DIR" "$DIR/pdf"; then
  [ -z "$CUPSD_PID" ] || started "$CUPSD_PID"
  fail "the print spooler did not start"
fi
started "$CUPSD_PID"

# Japanese as on a Japanese Windows (code page 932, Japanese fonts and dialogs): the system's locale, or one
# made here. Only Wine's programs get it.
JAPANESE=()
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  mkdir -p "$DIR/locale"
  localedef -i ja_JP -f UTF-8 "$DIR/locale/ja_JP.UTF-8" >"$DIR/localedef.log" 2>&1 || true
  [ -f "$DIR/locale/ja_JP.UTF-8/LC_CTYPE" ] || fail "no ja_JP.UTF-8 locale (localedef)"
  JAPANESE+=(LOCPATH="$DIR/locale")
fi
JAPANESE+=(LANG=ja_JP.UTF-8)

# The prefix is made away from the display (its first start shows a window and clears the X root) and in the
# Japanese locale; its wineserver is then started again, to stay up for the tests' programs, with the
# prefix's services: started by a test's program they would hold its output open (and ctest waiting) to the
# end.
wine_environment "$DIR"
env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES "${JAPANESE[@]}" bash -c \
  'source "$1/wine.sh" && start_wine && stop_wine && wineserver -p && timeout 120 wine wineboot' wine "$SCRIPTS" \
  >"$DIR/wine-start.log" 2>&1 </dev/null || fail "the Wine prefix was not made"

# The background after Wine's start, so that nothing paints over it.
python3 "$SCRIPTS/windows/desktop_pattern.py" "$WIDTH" "$HEIGHT" "$DIR/desktop.png" || fail "no desktop pattern"
# display ends with status 1 even when it worked: the screen itself is the proof.
timeout 60 display -window root "$DIR/desktop.png" >"$DIR/display.log" 2>&1 </dev/null || true
painted() {
  import -window root "$DIR/seen.png" &&
    [ "$(compare -metric AE "$DIR/desktop.png" "$DIR/seen.png" null: 2>&1)" = 0 ]
}
wait_for 30 "the background on the screen" "$XORG_PID" painted || fail "the background was not painted"
rm -f "$DIR/seen.png"

{
  printf 'export %s=%q\n' DISPLAY "$DISPLAY" WINEPREFIX "$WINEPREFIX" WINEARCH "$WINEARCH" \
    WINEDEBUG "$WINEDEBUG" WINEDLLOVERRIDES "$WINEDLLOVERRIDES" CUPS_SERVER "$CUPS_SERVER" \
    PRAVELO_PDF_DIR "$PRAVELO_PDF_DIR" PRAVELO_SPOOL_DIR "$PRAVELO_SPOOL_DIR" PRAVELO_DESKTOP "$DIR/desktop.png" \
    PRAVELO_DESKTOP_TESTS "$DIR/tests"
  printf 'export %q\n' "${JAPANESE[@]}"
} >"$DIR/env"
echo "windows desktop up in $DIR (DISPLAY=$DISPLAY)"
