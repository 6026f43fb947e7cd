#!/usr/bin/env bash
# Builds the benchmarks and runs them on an X server of their own (one 1920x1080 and one 3840x2160
# monitor showing the bench pictures, no window manager), then stops that server:
#   scripts/bench.sh [BUILD_DIR]        (default: build-bench)
# REPS (default 21) sets the repetitions of the capture figures, STARTUP_RUNS (default 15) the start-up runs,
# PRESSES (default 15) the presses per program and monitor of the press timed from outside; ONLY=press runs
# just that one.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${1:-$ROOT/build-bench}"
REPS="${REPS:-21}"
STARTUP_RUNS="${STARTUP_RUNS:-15}"
PRESSES="${PRESSES:-15}"
ONLY="${ONLY:-}"

install_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev libxcb-xtest0-dev xvfb xauth x11-xserver-utils imagemagick \
  scrot

echo "== build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRAVELO_BENCH=ON -DPRAVELO_TESTS=OFF >/dev/null
if [ "$ONLY" = press ]; then
  cmake --build "$BUILD" -j "$JOBS" --target Pravelo bench_press minimal_press_app
else
  cmake --build "$BUILD" -j "$JOBS" --target Pravelo bench_capture bench_startup minimal_qt_app bench_rotation \
    bench_press minimal_press_app
fi

WORK="$(mktemp -d /tmp/pravelo-bench.XXXXXX)"
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== X server 5760x2160: S 1920x1080 at 0,0 and L 3840x2160 at 1920,0"
export XDG_RUNTIME_DIR="$WORK/xdg"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
: >"$WORK/display"
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 5760x2160x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start:" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"
export QT_QPA_PLATFORM=xcb
xrandr --setmonitor S 1920/508x1080/286+0+0 screen >/dev/null
xrandr --setmonitor L 3840/1016x2160/572+1920+0 none >/dev/null

run_press() {
  echo
  echo "== a real press from outside (bench_press paints the bench pictures too): XTest press to backup renamed"
  echo "   into BACKUP and to the dialog mapped"
  mkdir -p "$WORK/press"
  "$BUILD/bench/bench_press" --presses "$PRESSES" --work "$WORK/press" "$BUILD/app/Pravelo" \
    "$BUILD/bench/minimal_press_app"
}
if [ "$ONLY" = press ]; then
  run_press
  exit 0
fi

echo "== capture path (bench_capture paints the bench pictures on the two monitors)"
mkdir -p "$WORK/capture"
"$BUILD/bench/bench_capture" --reps "$REPS" --work "$WORK/capture"

echo
echo "== start-up: program copied into a fresh folder, start to window mapped"
mkdir -p "$WORK/start"
cp "$BUILD/app/Pravelo" "$BUILD/bench/minimal_qt_app" "$WORK/start/"
"$BUILD/bench/bench_startup" "$STARTUP_RUNS" "Pravelo V2.0" "$WORK/start/Pravelo" "Minimal Qt" \
  "$WORK/start/minimal_qt_app"

echo
echo "== rotation against memcpy (CPU time)"
"$BUILD/bench/bench_rotation" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_filter='memcpy|rotate' 2>/dev/null | sed -n '/^median/,$p'

run_press
