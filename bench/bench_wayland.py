#!/usr/bin/python3
"""Press to picture on the headless sway of scripts/wayland-session.sh, in the mixed layout (HEADLESS-1 at
scale 1, HEADLESS-2 1920x1080 at scale 2): the copy a press makes after its wait, direct (wlr-screencopy) and
through the portal (bench_wayland_copy, in turns in one process), against `grim -o` (whole process, PNG and
PPM) and against the bare portal round trip (Screenshot call to Response, what every portal-based tool pays).
Medians in ms.

    bench_wayland.py SESSION_DIR BENCH_WAYLAND_COPY [REPS] [OUTPUT]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SESSION, BENCH = sys.argv[1:3]
REPS = int(sys.argv[3]) if len(sys.argv) > 3 else 11
OUTPUT = sys.argv[4] if len(sys.argv) > 4 else "HEADLESS-2"
SESSION_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "wayland-session.sh")
subprocess.run(["bash", SESSION_SCRIPT, "layout", SESSION, "mixed"], check=True)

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

def whole_process(args):
    subprocess.run(as_user + args, check=True, stdout=subprocess.DEVNULL)
    times = []
    for _ in range(REPS):
        start = time.perf_counter()
        subprocess.run(as_user + args, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


grim_median = whole_process(["grim", "-o", OUTPUT, os.path.join(work, "grim.png")])
grim_ppm_median = whole_process(["grim", "-t", "ppm", "-o", OUTPUT, "-"])

bare = subprocess.run(as_user + ["/usr/bin/python3", bare_client, str(REPS)], check=True, capture_output=True,
                      text=True, timeout=600).stdout.split()
bare_median = statistics.median(float(v) for v in bare)

whole = os.path.join(work, "whole.png")
subprocess.run(as_user + ["grim", whole], check=True)
ours = subprocess.run(as_user + [os.path.join(work, os.path.basename(BENCH)), str(REPS), OUTPUT, whole],
                      check=True, capture_output=True, text=True, timeout=600).stdout
print(ours, end="")


def figure(label):
    return float(ours.split(label + ": median ")[1].split()[0])


direct_median = figure("conversion")
portal_median = figure("cut")
print(f"grim -o {OUTPUT}, whole process, PNG: median {grim_median:.1f} ms")
print(f"grim -t ppm -o {OUTPUT}, whole process, no compression: median {grim_ppm_median:.1f} ms")
print(f"bare portal round trip (Screenshot to Response): median {bare_median:.1f} ms")
print(f"direct / grim -o: {direct_median / grim_median:.2f}x (goal <= 1.5x); "
      f"direct / grim -t ppm -o: {direct_median / grim_ppm_median:.2f}x")
print(f"portal back end / bare round trip: {portal_median / bare_median:.2f}x (goal <= 1.2x)")
print(f"portal back end / grim -o: {portal_median / grim_median:.2f}x; portal / direct: "
      f"{portal_median / direct_median:.1f}x")
shutil.rmtree(work, ignore_errors=True)
