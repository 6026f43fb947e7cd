#!/usr/bin/env bash
# Builds the benchmarks and runs them on an X server of their own (one 1920x1080 and one 3840x2160
# monitor showing the bench pictures, no window manager), then stops that server:
#   scripts/bench.sh [BUILD_DIR]        (default: build-bench)
# REPS (default 21) sets the repetitions of the capture figures, STARTUP_RUNS (default 15) the start-up runs,
# PRESSES (default 15) the later presses per program and monitor of the press timed from outside and STARTS
# (default 3) the fresh starts whose first press is reported apart; COLLECT_ROUNDS (default 3) the rounds of 40
# pages of the teacher's collection. ONLY picks parts, space-separated, of capture, startup, rotation, press,
# collect and wayland. PRESS_PRAVELO and PRESS_MINIMAL press other builds of the two programs (an older
# Pravelo, for instance): the press is timed from outside.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${1:-$ROOT/build-bench}"
REPS="${REPS:-21}"
STARTUP_RUNS="${STARTUP_RUNS:-15}"
PRESSES="${PRESSES:-15}"
STARTS="${STARTS:-3}"
ONLY="${ONLY:-}"
PRESS_PRAVELO="${PRESS_PRAVELO:-$BUILD/qt/app/Pravelo}"
PRESS_MINIMAL="${PRESS_MINIMAL:-$BUILD/bench/minimal_press_app}"

wanted() { [ -z "$ONLY" ] || [[ " $ONLY " == *" $1 "* ]]; }

install_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev libxcb-xtest0-dev xvfb xauth x11-xserver-utils x11-utils \
  imagemagick scrot

echo "== build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRAVELO_BENCH=ON -DPRAVELO_TESTS=OFF >/dev/null
TARGETS=()
wanted capture && TARGETS+=(bench_capture)
wanted startup && TARGETS+=(Pravelo bench_startup minimal_qt_app)
wanted rotation && TARGETS+=(bench_rotation)
wanted press && TARGETS+=(Pravelo bench_press minimal_press_app)
wanted collect && TARGETS+=(bench_collect)
wanted wayland && TARGETS+=(bench_wayland_copy)
[ ${#TARGETS[@]} -gt 0 ] || { echo "bench.sh: ONLY names no part: $ONLY" >&2; exit 2; }
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

source "$ROOT/scripts/servers.sh"
WORK="$(mktemp -d /tmp/pravelo-bench.XXXXXX)"
trap 'stop_servers; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

echo "== X server 5760x2160: S 1920x1080 at 0,0 and L 3840x2160 at 1920,0"
start_x_server "$WORK" 5760x2160 S:1920:1080:0:0 L:3840:2160:1920:0
export QT_QPA_PLATFORM=xcb

if wanted capture; then
  echo "== capture path (bench_capture paints the bench pictures on the two monitors)"
  mkdir -p "$WORK/capture"
  "$BUILD/bench/bench_capture" --reps "$REPS" --work "$WORK/capture"
fi

if wanted startup; then
  echo
  echo "== start-up: program copied into a fresh folder, start to window mapped"
  mkdir -p "$WORK/start"
  cp "$BUILD/qt/app/Pravelo" "$BUILD/bench/minimal_qt_app" "$WORK/start/"
  "$BUILD/bench/bench_startup" "$STARTUP_RUNS" "Pravelo V2.0" "$WORK/start/Pravelo" "Minimal Qt" \
    "$WORK/start/minimal_qt_app"
fi

if wanted rotation; then
  echo
  echo "== rotation against memcpy (CPU time)"
  "$BUILD/bench/bench_rotation" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_filter='memcpy|rotate' 2>/dev/null | sed -n '/^median/,$p'
fi

if wanted press; then
  echo
  echo "== a real press from outside (bench_press paints the bench pictures too): XTest press to backup renamed"
  echo "   into BACKUP and to the dialog mapped; $PRESS_PRAVELO against $PRESS_MINIMAL"
  mkdir -p "$WORK/press"
  "$BUILD/bench/bench_press" --presses "$PRESSES" --starts "$STARTS" --work "$WORK/press" "$PRESS_PRAVELO" \
    "$PRESS_MINIMAL"
fi

if wanted collect; then
  echo
  echo "== the teacher's collection: memory by the number of pictures, pages against the single press, the folder"
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_collect" "${COLLECT_ROUNDS:-3}"
fi

wanted wayland || exit 0
echo
echo "== Wayland: press to picture on a headless sway, direct and through the portal, against grim and the bare portal"
install_packages sway swaybg grim xwayland xdg-desktop-portal xdg-desktop-portal-wlr pipewire qt6-wayland dbus \
  python3-dbus python3-gi
# Outside $WORK, which the session's user may not enter.
SESSION="/tmp/pravelo-bench-wayland.$$"
trap 'bash "$ROOT/scripts/wayland-session.sh" stop "$SESSION"; rm -rf "$SESSION"; stop_servers; rm -rf "$WORK"' EXIT
bash "$ROOT/scripts/wayland-session.sh" start "$SESSION"
/usr/bin/python3 "$ROOT/bench/bench_wayland.py" "$SESSION" "$BUILD/bench/bench_wayland_copy" "${WAYLAND_REPS:-11}"
