# Starts the test servers: an X server with two monitors (A at 0,0 and B at 1920,200, both 1920x1080), a
# window manager and the print spooler with a PDF queue. Sourced; `stop_servers` stops what was started.
SERVER_PIDS=()
CUPSD_PID=""

start_x_server() { # start_x_server WORKDIR
  local work="$1"
  export XDG_RUNTIME_DIR="$work/xdg"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  : >"$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 3840x1280x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  SERVER_PIDS+=($!)
  exec 3>&-
  local i
  for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  xrandr --setmonitor A 1920/508x1080/286+0+0 screen >/dev/null
  xrandr --setmonitor B 1920/508x1080/286+1920+200 none >/dev/null
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  SERVER_PIDS+=($!)
  for i in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
}

start_print_spooler() { # start_print_spooler WORKDIR
  local work="$1" i
  if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    /usr/sbin/cupsd -f >"$work/cupsd.log" 2>&1 &
    CUPSD_PID=$!
    for i in $(seq 100); do lpstat -r 2>/dev/null | grep -q "is running" && break; sleep 0.1; done
  fi
  lpstat -p PDF >/dev/null 2>&1 || lpadmin -p PDF -v cups-pdf:/ -E -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd
  lpoptions -d PDF >/dev/null
  export PRAVELO_PDF_DIR="$HOME/PDF"
}

stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SERVER_PIDS=()
  if [ -n "$CUPSD_PID" ]; then
    kill "$CUPSD_PID" 2>/dev/null || true
    while kill -0 "$CUPSD_PID" 2>/dev/null; do sleep 0.1; done
    CUPSD_PID=""
  fi
}
