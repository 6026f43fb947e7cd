#!/usr/bin/python3
"""Press to picture on the headless sway of scripts/wayland-session.sh: the program's portal back end against
`grim -o` (whole process) and against the bare portal round trip (Screenshot call to Response, what every
portal-based tool pays). Medians in ms.

    bench_wayland.py SESSION_DIR BENCH_PORTAL [REPS]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SESSION, BENCH = sys.argv[1:3]
REPS = int(sys.argv[3]) if len(sys.argv) > 3 else 11
OUTPUT = "HEADLESS-2"

env = {}
with open(os.path.join(SESSION, "env")) as f:
    for line in f:
        if line.startswith("export "):
            for pair in line[len("export "):].split():
                key, _, value = pair.partition("=")
                env[key] = value
user = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": os.path.join(SESSION, "home"),
        "XDG_RUNTIME_DIR": env["XDG_RUNTIME_DIR"], "TMPDIR": os.path.join(SESSION, "tmp"), "LANG": "C.UTF-8",
        "XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": env["WAYLAND_DISPLAY"],
        "DBUS_SESSION_BUS_ADDRESS": env["DBUS_SESSION_BUS_ADDRESS"], "QT_QPA_PLATFORM": "wayland"}
as_user = ["setpriv", f"--reuid={env['TEST_UID']}", f"--regid={env['TEST_GID']}", "--init-groups", "env", "-i"] + \
    [f"{k}={v}" for k, v in user.items()]

work = tempfile.mkdtemp(prefix="bench-", dir=os.path.join(SESSION, "tmp"))
os.chown(work, int(env["TEST_UID"]), int(env["TEST_GID"]))
shutil.copy(BENCH, work)
bare_client = os.path.join(work, "bare_portal.py")
with open(bare_client, "w") as f:
    f.write('''import sys, time, dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
sender = bus.get_unique_name()[1:].replace(".", "_")
loop = GLib.MainLoop()
def once(n):
    token = "bench%d" % n
    path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
    got = {}
    def response(code, results):
        got["uri"] = str(results.get("uri", "")); loop.quit()
    match = bus.add_signal_receiver(response, "Response", "org.freedesktop.portal.Request", None, path)
    start = time.perf_counter()
    portal.Screenshot("", {"handle_token": token, "interactive": False},
                      dbus_interface="org.freedesktop.portal.Screenshot")
    loop.run()
    elapsed = (time.perf_counter() - start) * 1000
    match.remove()
    return elapsed
once(0)
for n in range(1, int(sys.argv[1]) + 1):
    print("%.1f" % once(n), flush=True)
''')

grim_times = []
subprocess.run(as_user + ["grim", "-o", OUTPUT, os.path.join(work, "grim.png")], check=True)
for _ in range(REPS):
    start = time.perf_counter()
    subprocess.run(as_user + ["grim", "-o", OUTPUT, os.path.join(work, "grim.png")], check=True)
    grim_times.append((time.perf_counter() - start) * 1000)

bare = subprocess.run(as_user + ["/usr/bin/python3", bare_client, str(REPS)], check=True, capture_output=True,
                      text=True, timeout=600).stdout.split()
bare_times = [float(v) for v in bare]

whole = os.path.join(work, "whole.png")
subprocess.run(as_user + ["grim", whole], check=True)
ours = subprocess.run(as_user + [os.path.join(work, os.path.basename(BENCH)), str(REPS), OUTPUT, whole], check=True,
                      capture_output=True, text=True, timeout=600).stdout
print(ours, end="")
portal_median = float(ours.split("median ")[1].split()[0])

grim_median = statistics.median(grim_times)
bare_median = statistics.median(bare_times)
print(f"grim -o {OUTPUT}, whole process: median {grim_median:.1f} ms")
print(f"bare portal round trip (Screenshot to Response): median {bare_median:.1f} ms")
print(f"portal back end / bare round trip: {portal_median / bare_median:.2f}x (goal <= 1.2x)")
print(f"portal back end / grim -o: {portal_median / grim_median:.2f}x")
shutil.rmtree(work, ignore_errors=True)
