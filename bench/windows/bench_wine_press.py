#!/usr/bin/python3
"""A real press of the Windows program timed from outside, under Wine, against minimal_press_app (one button
that waits the same 500 ms, copies its monitor with BitBlt and then writes a WIC JPEG atomically, or puts
CF_DIB and PNG on the clipboard). Both run side by side on one Xvfb screen of 1920x1080 in a Wine prefix of
this run's own; their buttons are pressed in turns (ABBA) after about a second with the pointer away, one
warm-up press each first. The press is what `xdotool mousemove X Y click 1` sends (XTest motion, button down,
button up), sent from here so that the clock starts at it rather than at the start of a process. It stops
- print mode: when the backup's final name appears in BACKUP (inotify IN_MOVED_TO/IN_CREATE);
- clipboard mode: when the confirmation box is mapped (MapNotify on the root, read through Xlib).
xdotool's own `search --sync` polls every 500 ms, too coarse for the clock; it finds the main windows, moves
the pointer away and closes the boxes.
Wine's BitBlt is slow (0.08-0.24 s for 1920x1080 here), so only the ratio of the two programs means something.

    bench_wine_press.py [--presses N] [--modes print,clipboard] [--gap S] PRAVELO_EXE MINIMAL_PRESS_APP_EXE

The desktop picture is ../shared/bench-data/desktop1920x1080.png beside the repository, or PRAVELO_BENCH_DATA.
Needs Xvfb, wine, xdotool, xclip and ImageMagick; starts and stops everything it uses (by PID)."""
import argparse
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SETTLE_MS = 500.0
SCREEN = (1920, 1080)
# The button's centre in the client area: both programs put it at 0,2 with 73x25.
BUTTON = (36, 14)
# Where the pointer rests between presses: bare desktop, away from every window and box.
REST = (1900, 1070)
MODES = {"print": 1, "clipboard": 3}
PRAVELO_TITLE = "Pravelo V2.0"
MINIMAL_TITLE = "Minimal press"
# The boxes a press opens: the real program's (error handler, confirmation), the yardstick's, Wine's print
# dialog when a printer is there.
BOX_TITLES = re.compile(r"^(Pravelo|Minimal press box|Print)$")


def log(text):
    print(text, file=sys.stderr, flush=True)


class Inotify:
    IN_CREATE = 0x100
    IN_MOVED_TO = 0x80

    def __init__(self):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}

    def watch(self, folder):
        wd = self.libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_CREATE | self.IN_MOVED_TO)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)
        self.folders[wd] = folder

    def drain(self):
        """(folder, name) of every event queued now."""
        names = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return names
            offset = 0
            while offset < len(data):
                wd, _, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode(errors="replace")
                names.append((self.folders.get(wd), name))
                offset += 16 + length

    def wait_for(self, folder, accept, timeout):
        deadline = time.monotonic() + timeout
        while True:
            for where, name in self.drain():
                if where == folder and accept(name):
                    return name
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no backup in {folder} within {timeout} s")
            select.select([self.fd], [], [], left)


class XConnection:
    """Windows mapped and gone on the root, straight from the server's events, and presses through XTest."""
    SUBSTRUCTURE_NOTIFY = 1 << 19
    DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY = 17, 18, 19

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window gone before its name is read is an X error; the default handler would end this process.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore_errors = handler_type(lambda display, event: 0)
        self.x.XSetErrorHandler(self.ignore_errors)
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)
        self.x.XSelectInput(self.display, self.x.XDefaultRootWindow(self.display), self.SUBSTRUCTURE_NOTIFY)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)
        self.event = ctypes.create_string_buffer(192)  # sizeof(XEvent)

    def name(self, window):
        value = ctypes.c_char_p()
        if not self.x.XFetchName(self.display, window, ctypes.byref(value)) or not value.value:
            return ""
        text = value.value.decode("latin-1")
        self.x.XFree(value)
        return text

    def next_event(self, deadline):
        """(type, window) of the next event, or None at the deadline."""
        while not self.x.XPending(self.display):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], left)
        self.x.XNextEvent(self.display, self.event)
        # XMapEvent, XUnmapEvent, XDestroyWindowEvent on x86-64: type at 0, the window itself at 40.
        kind = struct.unpack_from("i", self.event.raw, 0)[0]
        window = struct.unpack_from("L", self.event.raw, 40)[0]
        return kind, window

    def drain(self):
        while self.next_event(time.monotonic()) is not None:
            pass

    def wait_mapped(self, title, timeout):
        deadline = time.monotonic() + timeout
        while True:
            got = self.next_event(deadline)
            if got is None:
                raise TimeoutError(f"no window named {title.pattern} within {timeout} s")
            kind, window = got
            if kind == self.MAP_NOTIFY and title.match(self.name(window)):
                return window, self.name(window)

    def wait_gone(self, window, timeout):
        deadline = time.monotonic() + timeout
        while True:
            got = self.next_event(deadline)
            if got is None:
                raise TimeoutError(f"window {window:#x} still there after {timeout} s")
            if got[1] == window and got[0] in (self.UNMAP_NOTIFY, self.DESTROY_NOTIFY):
                return

    def click(self, x, y):
        """The left button pressed and let go at x, y (the whole screen's coordinates)."""
        self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, True, 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, False, 0)
        self.x.XFlush(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)


def stats(values):
    ordered = sorted(values)
    rank = max(1, -(-9 * len(ordered) // 10))  # nearest rank: ceil(0.9 n)
    return statistics.median(ordered), ordered[rank - 1]


def start_xvfb():
    for number in range(61, 71):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                   "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and server.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            time.sleep(0.05)
        if server.poll() is None:
            server.kill()
        server.wait()
    raise RuntimeError("no free display between :61 and :70")


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="pravelo-winepress-")
        self.env = dict(os.environ)
        # No printer: the print step of a press ends in the error box, the same every time.
        self.env.pop("CUPS_SERVER", None)
        self.env.update(WINEPREFIX=os.path.join(self.work, "prefix"), WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.programs = []
        self.server = None
        self.watch = None

    def xdotool(self, *words):
        subprocess.run(["xdotool", *map(str, words)], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def find_window(self, title):
        found = subprocess.run(["timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                f"^{title}$"], env=self.env, check=True, capture_output=True, text=True)
        window = int(found.stdout.split()[0])
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=self.env,
                                  check=True, capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def set_up(self):
        self.server, display = start_xvfb()
        self.env["DISPLAY"] = display
        log(f"Xvfb {display} (pid {self.server.pid}), Wine prefix in {self.work}")
        started = time.monotonic()
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        log(f"wineboot -i: {time.monotonic() - started:.1f} s")
        # Wine's first start clears the root; the desktop is painted after it. display says 1 even when it
        # painted: a patch of the root is compared with the picture instead.
        subprocess.run(["display", "-window", "root", self.args.picture], env=self.env)
        patch = ["-crop", "64x8+928+536", "-depth", "8", "rgb:-"]
        root = subprocess.run(["import", "-window", "root", *patch], env=self.env, check=True,
                              capture_output=True).stdout
        picture = subprocess.run(["convert", self.args.picture, *patch], check=True, capture_output=True).stdout
        if root != picture:
            raise RuntimeError("the desktop picture is not on the root window")
        self.watch = XConnection(display)
        self.inotify = Inotify()

    def start(self, mode):
        """Both programs in fresh folders for the mode; the button centres, the real program's first."""
        folders = []
        for name, exe, arguments in (("pravelo", self.args.pravelo, []),
                                     ("minimal", self.args.minimal, [mode])):
            folder = os.path.join(self.work, f"{mode}-{name}")
            os.makedirs(os.path.join(folder, "BACKUP"))
            shutil.copy(exe, folder)
            with open(os.path.join(folder, "Quorvast.ini"), "w", encoding="ascii", newline="\r\n") as ini:
                ini.write(f"[rote]\nkaiten=270\n[modo]\noutModo={MODES[mode]}\n")
            program = subprocess.Popen(["wine", os.path.basename(exe), *arguments], cwd=folder, env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.programs.append(program)
            folders.append(folder)
            self.inotify.watch(os.path.join(folder, "BACKUP"))
        buttons = []
        for title in (PRAVELO_TITLE, MINIMAL_TITLE):
            x, y, _, _ = self.find_window(title)
            buttons.append((x + BUTTON[0], y + BUTTON[1]))
        return list(zip(("Pravelo", "minimal"), buttons, folders))

    def stop_programs(self):
        for program in self.programs:
            if program.poll() is None:
                program.terminate()
        for program in self.programs:
            try:
                program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        self.programs = []

    def dismiss(self, window_and_name):
        """Closes the box a press opened (Return; Escape cancels a print dialog) and waits for it to go."""
        window, name = window_and_name
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=self.env,
                                  check=True, capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        centre = (int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2)
        # Without a window manager the keyboard follows the pointer.
        self.xdotool("mousemove", *centre, "key", "Escape" if name == "Print" else "Return")
        self.watch.wait_gone(window, 30)

    def press(self, mode, button, folder):
        """ms from the press to the mode's event."""
        self.xdotool("mousemove", *REST)
        time.sleep(self.args.gap)
        self.watch.drain()
        self.inotify.drain()
        backup = os.path.join(folder, "BACKUP")
        started = time.perf_counter()
        self.watch.click(*button)
        if mode == "print":
            self.inotify.wait_for(backup, lambda name: name.endswith(".jpg") and not name.startswith("."), 30)
            elapsed = (time.perf_counter() - started) * 1000
            box = self.watch.wait_mapped(BOX_TITLES, 30)
        else:
            box = self.watch.wait_mapped(BOX_TITLES, 30)
            elapsed = (time.perf_counter() - started) * 1000
            # An error box has the same title: the picture must be on the clipboard while the box is up (the
            # program serves it; with no clipboard manager it goes with the program).
            targets = subprocess.run(["timeout", "20", "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"],
                                     env=self.env, capture_output=True, text=True).stdout.split()
            if "image/png" not in targets or "image/bmp" not in targets:
                raise RuntimeError(f"no picture on the clipboard after the press (targets: {targets})")
        self.dismiss(box)
        return elapsed

    def run_mode(self, mode):
        targets = self.start(mode)
        # The real program readies its first press once shown; both get a moment before the warm-up.
        time.sleep(2)
        first = {name: self.press(mode, button, folder) for name, button, folder in targets}
        times = {name: [] for name, _, _ in targets}
        for round_ in range(self.args.presses):
            order = targets if round_ % 2 == 0 else targets[::-1]
            for name, button, folder in order:
                times[name].append(self.press(mode, button, folder))
        sizes = {}
        for name, _, folder in targets:
            files = [entry.stat().st_size for entry in os.scandir(os.path.join(folder, "BACKUP"))
                     if entry.name.endswith(".jpg")]
            sizes[name] = statistics.mean(files) / 1024 if files else None
        self.stop_programs()
        return first, times, sizes

    def tear_down(self):
        self.stop_programs()
        if self.watch:
            self.watch.close()
        if "DISPLAY" in self.env and os.path.isdir(self.env["WINEPREFIX"]):
            subprocess.run(["wineserver", "-k"], env=self.env)
        if self.server:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def report(mode, first, times, sizes):
    event = "backup's final name in BACKUP" if mode == "print" else "confirmation box mapped"
    p_med, p_p90 = stats(times["Pravelo"])
    m_med, m_p90 = stats(times["minimal"])
    print(f"\n{mode} mode, press -> {event} ({len(times['Pravelo'])} presses each, ms)")
    print(f"| from the press | Pravelo median / p90 | minimal median / p90 | ratio of medians | goal |")
    print(f"|---|---|---|---|---|")
    print(f"| whole | {p_med:.0f} / {p_p90:.0f} | {m_med:.0f} / {m_p90:.0f} | {p_med / m_med:.2f}x | |")
    after_p = [t - SETTLE_MS for t in times["Pravelo"]]
    after_m = [t - SETTLE_MS for t in times["minimal"]]
    pa_med, pa_p90 = stats(after_p)
    ma_med, ma_p90 = stats(after_m)
    print(f"| after the {SETTLE_MS:.0f} ms wait | {pa_med:.0f} / {pa_p90:.0f} | {ma_med:.0f} / {ma_p90:.0f} | "
          f"{pa_med / ma_med:.2f}x | <= 1.2x |")
    print(f"first press (warm-up, not counted): Pravelo {first['Pravelo']:.0f}, minimal {first['minimal']:.0f}")
    if mode == "print" and sizes["Pravelo"] and sizes["minimal"]:
        print(f"backup size: Pravelo {sizes['Pravelo']:.0f} KiB (turned by 270), minimal {sizes['minimal']:.0f} KiB")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.environ.get("PRAVELO_BENCH_DATA", os.path.join(here, "..", "..", "..", "shared", "bench-data"))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pravelo", help="Pravelo.exe")
    parser.add_argument("minimal", help="minimal_press_app.exe")
    parser.add_argument("--presses", type=int, default=10)
    parser.add_argument("--modes", default="print,clipboard")
    parser.add_argument("--gap", type=float, default=1.0, help="seconds of idle before each press")
    parser.add_argument("--picture", default=os.path.join(data, "desktop1920x1080.png"))
    args = parser.parse_args()
    modes = args.modes.split(",")
    if any(mode not in MODES for mode in modes) or args.presses < 1:
        parser.error("modes are print and clipboard; at least one press")
    for path in (args.pravelo, args.minimal, args.picture):
        if not os.path.isfile(path):
            parser.error(f"no file {path}")

    bench = Bench(args)
    with open("/proc/loadavg") as f:
        print(f"load average at start: {' '.join(f.read().split()[:3])} ({os.cpu_count()} cores)", flush=True)
    try:
        bench.set_up()
        results = {mode: bench.run_mode(mode) for mode in modes}
    finally:
        bench.tear_down()
    for mode, result in results.items():
        report(mode, *result)
    with open("/proc/loadavg") as f:
        print(f"\nload average at the end: {' '.join(f.read().split()[:3])}")


if __name__ == "__main__":
    main()
