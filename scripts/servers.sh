# Starts the test servers: an X server with two monitors (A at 0,0 and B at 1920,200, both 1920x1080), a
# window manager and a print spooler of our own with a PDF queue. Sourced; `stop_servers` stops what was
# started, by process id. Every wait is bounded, and a server that does not come up stops the caller with
# its log.
SERVER_PIDS=()
CUPSD_PID=""

# wait_for SECONDS WHAT PID COMMAND...: polls COMMAND every 0.1 s until it succeeds; fails naming WHAT
# when SECONDS pass or the server PID ends first.
wait_for() {
  local seconds="$1" what="$2" pid="$3" i
  shift 3
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || { echo "servers: $what: the server ended" >&2; return 1; }
    sleep 0.1
  done
  echo "servers: $what within ${seconds} s" >&2
  return 1
}

server_failed() { # server_failed MESSAGE LOG
  echo "servers: $1" >&2
  [ -f "$2" ] && tail -n 30 "$2" >&2
  return 1
}

# start_x_server WORKDIR [SCREEN [MONITOR...]]: MONITOR is NAME:W:H:X:Y (the first one takes the screen's
# output). Defaults: the test layout.
start_x_server() {
  local work="$1" screen="${2:-3840x1280}"
  shift $(($# > 1 ? 2 : 1))
  local monitors=("$@")
  [ ${#monitors[@]} -gt 0 ] || monitors=(A:1920:1080:0:0 B:1920:1080:1920:200)
  export XDG_RUNTIME_DIR="$work/xdg"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  : >"$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  local pid=$!
  SERVER_PIDS+=("$pid")
  exec 3>&-
  wait_for 10 "Xvfb wrote no display number" "$pid" test -s "$work/display" ||
    server_failed "Xvfb did not start" "$work/xvfb.log" || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  wait_for 10 "Xvfb did not answer on $DISPLAY" "$pid" xdpyinfo ||
    server_failed "Xvfb did not answer" "$work/xvfb.log" || return 1
  local monitor name w h x y output=screen
  for monitor in "${monitors[@]}"; do
    IFS=: read -r name w h x y <<<"$monitor"
    # 96 dpi: millimetres = pixels * 25.4 / 96.
    xrandr --setmonitor "$name" "$w/$(((w * 254 + 480) / 960))x$h/$(((h * 254 + 480) / 960))+$x+$y" "$output" >/dev/null ||
      server_failed "xrandr could not set monitor $name" "$work/xvfb.log" || return 1
    output=none
  done
}

start_window_manager() { # start_window_manager WORKDIR
  local work="$1"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_for 10 "openbox did not take the screen" $! \
    sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' ||
    server_failed "openbox did not start" "$work/openbox.log" || return 1
}

# A cupsd of our own (configuration, spool and socket under WORKDIR/cups), never the system's: tests may
# stop it and add queues. CUPS_SERVER points every client, the program under test included, at it. The
# queue "PDF" prints through cups-pdf into the job owner's ~/PDF, or into PDF_FOLDER when one is given.
start_print_spooler() { # start_print_spooler WORKDIR [PDF_FOLDER]
  local root="$1/cups" pdf="${2:-}" sub
  local launch=()
  for sub in etc/ppd state cache spool tmp log; do mkdir -p "$root/$sub"; done
  # The spooler's filters run as another user: they must reach these folders and write temporary files.
  chmod 0755 "$1" "$root"
  chmod 1777 "$root/tmp"
  cat >"$root/etc/cupsd.conf" <<EOF
LogLevel warn
Listen $root/cups.sock
Browsing Off
WebInterface No
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat >"$root/etc/cups-files.conf" <<EOF
ServerRoot $root/etc
StateDir $root/state
CacheDir $root/cache
RequestRoot $root/spool
TempDir $root/tmp
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Sandboxing Relaxed
SystemGroup root
EOF
  if [ -n "$pdf" ]; then
    # cups-pdf reads its settings from one fixed file: in a mount namespace of the spooler's own, a copy
    # that writes into PDF_FOLDER lies over it, and the system's file stays as it is for everyone else.
    mkdir -p "$pdf" "$root/pdf-spool"
    chmod 0755 "$pdf"
    sed -e "s|^Out .*|Out $pdf|" /etc/cups/cups-pdf.conf >"$root/etc/cups-pdf.conf"
    printf 'AnonDirName %s\nSpool %s\nLog %s\n' "$pdf" "$root/pdf-spool" "$root/log" >>"$root/etc/cups-pdf.conf"
    # unshare execs: the PID below stays cupsd's.
    launch=(unshare --mount --propagation private sh -c 'mount --bind "$0" /etc/cups/cups-pdf.conf && exec "$@"'
      "$root/etc/cups-pdf.conf")
  fi
  "${launch[@]}" /usr/sbin/cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" \
    >"$root/log/cupsd.out" 2>&1 </dev/null &
  CUPSD_PID=$!
  export CUPS_SERVER="$root/cups.sock"
  wait_for 15 "the print spooler did not answer on $CUPS_SERVER" "$CUPSD_PID" \
    sh -c 'lpstat -r | grep -q "is running"' ||
    server_failed "cupsd did not start" "$root/log/error_log" || return 1
  lpadmin -p PDF -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>&1 | grep -v deprecated >&2 || true
  lpadmin -d PDF
  wait_for 10 "the PDF queue is not accepting jobs" "$CUPSD_PID" sh -c 'lpstat -a PDF | grep -q accepting' ||
    server_failed "no PDF queue" "$root/log/error_log" || return 1
  export PRAVELO_PDF_DIR="${pdf:-$HOME/PDF}"
  # Every job's document as the program handed it over, before the queue's filters.
  export PRAVELO_SPOOL_DIR="$root/spool"
}

# stop_pid PID: TERM, then KILL after 10 s; waits until it is gone.
stop_pid() {
  local pid="$1" i
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

stop_servers() {
  local i
  [ -n "$CUPSD_PID" ] && stop_pid "$CUPSD_PID"
  CUPSD_PID=""
  # The window manager before the X server.
  for ((i = ${#SERVER_PIDS[@]} - 1; i >= 0; i--)); do stop_pid "${SERVER_PIDS[i]}"; done
  SERVER_PIDS=()
}
