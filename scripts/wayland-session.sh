#!/usr/bin/env bash
# A headless Wayland desktop for the `wayland` tests and the benchmark: sway with two outputs, a session bus,
# PipeWire, the screenshot portal with the wlroots back end, all run as the ordinary test user.
#   scripts/wayland-session.sh start DIR   # writes DIR/env (variables to source) and DIR/pids
#   scripts/wayland-session.sh stop DIR    # stops every process it started, by PID
#   scripts/wayland-session.sh layout DIR scale1|mixed   # places the outputs of a running session
# Outputs (each with its own test pattern): HEADLESS-1 1920x1080 at 0,0, scale 1, and HEADLESS-2 at 1920,0,
# either 1600x900 at scale 1 ("scale1", as started) or 1920x1080 at scale 2, 960x540 in the layout ("mixed":
# a laptop panel at 2 beside a projector at 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ACTION="${1:?start|stop}"
DIR="${2:?state folder}"

fail() { echo "wayland-session: $*" >&2; for f in "$DIR"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done; exit 1; }

wait_for() { # wait_for TENTHS DESCRIPTION COMMAND... : polls until COMMAND succeeds
  local tenths="$1" what="$2" i; shift 2
  for ((i = 0; i < tenths; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "$what did not come up within $((tenths / 10)) s"
}

stop() {
  [ -f "$DIR/pids" ] || return 0
  local pids pid i
  # Also the helpers the bus started on demand (permission store and the like).
  if [ -f "$DIR/env" ]; then
    (source "$DIR/env"; as_user /usr/bin/python3 "$DIR/home/bus-pids.py") >>"$DIR/pids" 2>/dev/null || true
  fi
  mapfile -t pids < <(tac "$DIR/pids")
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -f "$DIR/pids"
  # The wlroots portal back end writes every screenshot to this one name; a copy left by the test user would
  # only be in the way of the next session.
  [ -O /tmp/out.png ] || [ "$(stat -c %u /tmp/out.png 2>/dev/null)" != "$TEST_UID" ] || rm -f /tmp/out.png
}

user_env() { # the test user with the session's environment; exec keeps the PID
  printf '%s\n' setpriv --reuid="$TEST_UID" --regid="$TEST_GID" --init-groups env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$WAYLAND_SESSION_DIR/home" XDG_RUNTIME_DIR="$WAYLAND_SESSION_DIR/run" \
    TMPDIR="$WAYLAND_SESSION_DIR/tmp" LANG=C.UTF-8 XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland \
    ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS} \
    ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} ${DISPLAY:+DISPLAY=$DISPLAY}
}
as_user() { local cmd; mapfile -t cmd < <(user_env); "${cmd[@]}" "$@"; }
spawn() { # spawn LOG COMMAND...: runs in the background as the test user, records the PID
  local log="$1" cmd; shift
  mapfile -t cmd < <(user_env)
  "${cmd[@]}" "$@" >"$DIR/$log" 2>&1 &
  echo $! >>"$DIR/pids"
}

ensure_test_user
WAYLAND_SESSION_DIR="$DIR"
TEST_UID="$(id -u "$TEST_USER")"
TEST_GID="$(id -g "$TEST_USER")"

if [ "$ACTION" = stop ]; then
  stop
  exit 0
fi
if [ "$ACTION" = layout ]; then
  LAYOUT="${3:?scale1|mixed}"
  case "$LAYOUT" in
    scale1) second="mode 1600x900 scale 1"; wanted="1600x900@1" ;;
    mixed) second="mode 1920x1080 scale 2"; wanted="960x540@2" ;;
    *) echo "usage: $0 layout DIR scale1|mixed" >&2; exit 2 ;;
  esac
  source "$DIR/env"
  as_user swaymsg output HEADLESS-1 mode 1920x1080 scale 1 position 0 0 >/dev/null
  as_user swaymsg output HEADLESS-2 $second position 1920 0 >/dev/null
  placed() { as_user swaymsg -t get_outputs -r | /usr/bin/python3 -c '
import json, sys
o = {x["name"]: x for x in json.load(sys.stdin)}
r, s = o["HEADLESS-2"]["rect"], o["HEADLESS-2"]["scale"]
sys.exit(0 if "%dx%d@%g" % (r["width"], r["height"], s) == sys.argv[1] and r["x"] == 1920 else 1)' "$wanted"; }
  wait_for 50 "the $LAYOUT layout" placed
  exit 0
fi
[ "$ACTION" = start ] || { echo "usage: $0 start|stop DIR | layout DIR scale1|mixed" >&2; exit 2; }

stop
if [ -e /tmp/out.png ] && [ "$(stat -c %u /tmp/out.png)" != "$TEST_UID" ]; then
  fail "/tmp/out.png belongs to another user: the wlroots portal back end cannot write its screenshots"
fi
mkdir -p "$DIR"
chmod 0755 "$DIR"
rm -rf "$DIR/run" "$DIR/home" "$DIR/tmp" "$DIR/portals" "$DIR"/*.log "$DIR/env"
mkdir -p -m 0700 "$DIR/run" "$DIR/tmp"
mkdir -p "$DIR/home" "$DIR/portals"
chown "$TEST_UID:$TEST_GID" "$DIR/run" "$DIR/home" "$DIR/tmp"
: >"$DIR/pids"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SWAYSOCK DISPLAY

# Test patterns as backgrounds, so each output is told apart pixel for pixel: a gradient under fine noise,
# where a picture one pixel off, or blurred by scaling, differs almost everywhere.
convert -size 64x64 xc:gray50 -seed 1 +noise Random -depth 8 "$DIR/home/noise.png"
convert -size 1920x1080 tile:"$DIR/home/noise.png" \( -size 1920x1080 gradient:'#2050d0-#d0a020' \) \
  -compose blend -define compose:args=50 -composite -fill white -pointsize 120 -draw "text 100,300 'ONE'" \
  -depth 8 "$DIR/home/bg1.png"
convert -size 1920x1080 tile:"$DIR/home/noise.png" -roll +17+5 \( -size 1920x1080 \
  radial-gradient:'#10a040-#a01060' \) -compose blend -define compose:args=50 -composite -fill black \
  -pointsize 120 -draw "text 100,300 'TWO'" -depth 8 "$DIR/home/bg2.png"
cat >"$DIR/home/sway.config" <<EOF
output HEADLESS-1 mode 1920x1080 position 0 0 bg $DIR/home/bg1.png fill
output HEADLESS-2 mode 1600x900 position 1920 0 bg $DIR/home/bg2.png fill
default_border none
focus_follows_mouse no
default_floating_border none
seat * hide_cursor 100
xwayland enable
EOF
# The user may not be allowed into the source tree (a clone under /root): its helpers go with the session.
cp "$ROOT/scripts/wayland/access-backend.py" "$ROOT/scripts/wayland/bus-pids.py" "$DIR/home/"
chown -R "$TEST_UID:$TEST_GID" "$DIR/home"

# Session bus, with the environment the portal back ends need when it starts them.
spawn dbus.log dbus-daemon --session --nofork --print-address=3 --nopidfile 3>"$DIR/bus-address"
wait_for 50 "the session bus" test -s "$DIR/bus-address"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$DIR/bus-address")"

spawn sway.log env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$DIR/home/sway.config"
sway_socket() { ls "$DIR/run" | grep -q '^sway-ipc'; }
wait_for 100 "sway" sway_socket
export SWAYSOCK="$(ls "$DIR"/run/sway-ipc.*.sock | head -n1)"
export WAYLAND_DISPLAY="$(cd "$DIR/run" && ls | grep -E '^wayland-[0-9]+$' | head -n1)"
[ -n "$WAYLAND_DISPLAY" ] || fail "sway made no Wayland socket"
# sway starts swaybg detached from itself; it is ours to stop as well.
swaybg_pid() { pgrep -u "$TEST_UID" -x swaybg; }
wait_for 100 "swaybg" swaybg_pid
swaybg_pid >>"$DIR/pids"
both_outputs() { swaymsg -t get_outputs | grep -q HEADLESS-2; }
wait_for 100 "both outputs" both_outputs
# XWayland starts on demand; sway gives its display to the programs it starts.
swaymsg exec "echo \$DISPLAY > $DIR/tmp/display" >/dev/null
display_known() { test -s "$DIR/tmp/display"; }
wait_for 50 "XWayland's display name" display_known
export DISPLAY="$(cat "$DIR/tmp/display")"
[ -n "$DISPLAY" ] || fail "sway runs no XWayland"

as_user dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP SWAYSOCK XDG_SESSION_TYPE TMPDIR \
  ${DISPLAY:+DISPLAY} >/dev/null

spawn pipewire.log pipewire
pipewire_socket() { test -S "$DIR/run/pipewire-0"; }
wait_for 100 "PipeWire" pipewire_socket

# The portal reads its back ends from here: the wlroots one plus a small Access back end of our own.
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$DIR/portals/"
cat >"$DIR/portals/pravelo-test.portal" <<EOF
[portal]
DBusName=org.freedesktop.impl.portal.desktop.pravelotest
Interfaces=org.freedesktop.impl.portal.Access;
UseIn=sway;
EOF
bus_has() { as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'; }
spawn access.log /usr/bin/python3 "$DIR/home/access-backend.py"
wait_for 100 "the Access back end" bus_has org.freedesktop.impl.portal.desktop.pravelotest
spawn portal-wlr.log /usr/libexec/xdg-desktop-portal-wlr
wait_for 100 "xdg-desktop-portal-wlr" bus_has org.freedesktop.impl.portal.desktop.wlr
spawn portal.log env XDG_DESKTOP_PORTAL_DIR="$DIR/portals" /usr/libexec/xdg-desktop-portal -r
wait_for 100 "xdg-desktop-portal" bus_has org.freedesktop.portal.Desktop
screenshot_portal() { as_user dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
  /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
  string:org.freedesktop.portal.Screenshot string:version; }
wait_for 100 "the screenshot portal" screenshot_portal

cat >"$DIR/env" <<EOF
export TEST_USER=$TEST_USER TEST_UID=$TEST_UID TEST_GID=$TEST_GID
export WAYLAND_SESSION_DIR=$DIR TEST_UID=$TEST_UID TEST_GID=$TEST_GID
export WAYLAND_DISPLAY=$WAYLAND_DISPLAY SWAYSOCK=$SWAYSOCK DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$DIR/run XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
${DISPLAY:+export DISPLAY=$DISPLAY}
$(declare -f user_env as_user)
EOF
echo "wayland session up in $DIR (WAYLAND_DISPLAY=$WAYLAND_DISPLAY${DISPLAY:+ DISPLAY=$DISPLAY})"
