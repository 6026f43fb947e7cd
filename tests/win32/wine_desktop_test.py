#!/usr/bin/python3
"""The real Pravelo.exe under Wine on the desktop of scripts/windows-desktop.sh, used as a person would use it:
mouse and keys through xdotool, the results read from the clipboard (xclip), the program's folder and the
spooler's PDF folder, and compared with the desktop's background, whose every pixel differs.

    wine_desktop_test.py DESKTOP_DIR PRAVELO_EXE INI_FIXTURES [TestClass ...]

Monitors: A 1920x1080 at 0,0 and B 1920x1080 at 1920,200. Each test copies the program into a folder of its
own under DESKTOP_DIR/tests, kept when the test fails. From the environment: PRAVELO_HOLD_FILE, the helper
that holds files open (tests/win32/HoldFile.cpp), PRAVELO_CLIPBOARD_TEXT, the one that puts text on the
clipboard (tests/win32/ClipboardText.cpp), PRAVELO_ACCESSIBLE_NAMES, the one that reads what a screen reader is
told (tests/win32/AccessibleNames.cpp), and PRAVELO_VERSION, the version the packages are made
with; TEST_USER, the ordinary user the installed program runs as (scripts/common.sh)."""
import http.server
import json
import os
import pwd
import re
import secrets
import select
import signal
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

DESKTOP, PRAVELO, FIXTURES = sys.argv[1:4]
HOLD_FILE = os.environ.get("PRAVELO_HOLD_FILE", "")
CLIPBOARD_TEXT = os.environ.get("PRAVELO_CLIPBOARD_TEXT", "")
ACCESSIBLE_NAMES = os.environ.get("PRAVELO_ACCESSIBLE_NAMES", "")
SYS_COLOR = os.environ.get("PRAVELO_SYS_COLOR", "")
VERSION = os.environ.get("PRAVELO_VERSION", "")
SCRIPTS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts")

TITLE = r"^Pravelo V2\.0$"
BOX = r"^Pravelo$"  # the program's message boxes
PROGRESS = r"^Pravelo 回収$"  # the teacher's progress window
# Wine's common dialogs speak the locale's language.
PRINT_DIALOG = r"^(Print|印刷)$"
SAVE_DIALOG = r"^(Save As|名前を付けて保存)$"
BUTTON = (36, 14)  # client point on the capture button (0,2 73x25)
NAME_LINE = (250, 18)  # client point on the name line (75,2 420x32)
BACKGROUND = (497, 20)  # client point right of the name line: the strip's own menu
MONITORS = {"A": (0, 0, 1920, 1080), "B": (1920, 200, 1920, 1080)}
# Where the tests put the strip's client area: well inside the monitor, away from where boxes and dialogs open.
STRIP_AT = {"A": (300, 150), "B": (1920 + 1100, 200 + 800)}
# The pointer waits off both monitors (the screen is 3840x1280), so that no hint or hover shows in a copy.
POINTER_AWAY = (100, 1250)
DEFAULT_NAME = "( )年( )組( )番 氏名( )"
COPIED = "画像をクリップボードにコピーしました"
# The JPEGs (Wine's WIC writes about quality 76 whatever is asked) of the right picture measure 47 dB against
# it here; a copy of the other monitor or of the right monitor from the wrong row measures below 20 dB.
JPEG_PSNR = 35.0
# The printed page (Wine's PostScript driver, Ghostscript, pdftoppm) measures 50 dB against the picture scaled
# to the same size; the other monitor's picture below 10 dB.
PAGE_PSNR = 30.0


def desktop_env():
    """The environment of the desktop's programs: the caller's, with the desktop's env file over it."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("WINE", "LC_")) and k not in ("LANG", "LOCPATH", "DISPLAY", "CUPS_SERVER")}
    with open(os.path.join(DESKTOP, "env")) as f:
        for line in f:
            words = shlex.split(line)
            if words[:1] == ["export"]:
                for pair in words[1:]:
                    key, _, value = pair.partition("=")
                    env[key] = value
    return env


ENV = desktop_env()
# The tools whose answers are read (lpstat) answer in English.
TOOL_ENV = dict(ENV, LC_ALL="C")


def run(args, timeout=30, **kwargs):
    return subprocess.run(args, env=TOOL_ENV, capture_output=True, timeout=timeout, **kwargs)


def tool(*args, timeout=30):
    """A tool's output; its error text when it fails."""
    result = run(list(args), timeout)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def wait_until(what, check, seconds=15.0):
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds:g} s")
        time.sleep(0.1)


class Picture:
    """RGB pixels, row 0 at the top."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def read(path):
        ppm = tool("convert", path, "-depth", "8", "ppm:-", timeout=60)
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not header:
            raise AssertionError(f"{path}: not a picture ImageMagick reads")
        width, height = int(header.group(1)), int(header.group(2))
        return Picture(width, height, ppm[header.end():header.end() + 3 * width * height])

    def size(self):
        return self.width, self.height

    def row(self, y, x=0, width=None):
        width = self.width - x if width is None else width
        start = 3 * (self.width * y + x)
        return self.data[start:start + 3 * width]

    def crop(self, x, y, width, height):
        return Picture(width, height, b"".join(self.row(y + r, x, width) for r in range(height)))

    def pasted(self, other, x, y):
        """A copy with `other` over it at x, y."""
        rows = [self.row(r) for r in range(self.height)]
        for r in range(other.height):
            row = rows[y + r]
            rows[y + r] = row[:3 * x] + other.row(r) + row[3 * (x + other.width):]
        return Picture(self.width, self.height, b"".join(rows))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data)
        return path

    def turned(self, angle, work):
        """Turned clockwise by ImageMagick, not by the program's own code."""
        source = self.save(os.path.join(work, "to-turn.ppm"))
        turned = os.path.join(work, "turned.ppm")
        tool("convert", source, "-rotate", str(angle), turned, timeout=60)
        return Picture.read(turned)


def turned_rect(rect, width, height, angle):
    """Where the rectangle x, y, w, h of a width x height picture lies once the picture is turned clockwise."""
    x, y, w, h = rect
    return {0: (x, y, w, h), 90: (height - y - h, x, h, w), 180: (width - x - w, height - y - h, w, h),
            270: (y, width - x - w, h, w)}[angle]


def differing_in_and_around(got, want, rect):
    """The pixels that differ inside the rectangle x, y, w, h and outside it."""
    inside = outside = 0
    rx, ry, rw, rh = rect
    for y in range(got.height):
        a, b = got.row(y), want.row(y)
        if a == b:
            continue
        for x in range(got.width):
            if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3]:
                if rx <= x < rx + rw and ry <= y < ry + rh:
                    inside += 1
                else:
                    outside += 1
    return inside, outside


def differing(got, want):
    return differing_in_and_around(got, want, (0, 0, 0, 0))[1]


def psnr(a, b):
    """ImageMagick's PSNR of two picture files of one size, in dB."""
    result = run(["compare", "-metric", "PSNR", a, b, "null:"], timeout=60)
    text = result.stderr.decode().split()[0]
    return float("inf") if text == "inf" else float(text)


def root_windows():
    """The visible windows right under the root: the window manager's frames and Wine's menus."""
    result = run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ".*"])
    return set(result.stdout.split())


def client_of(window):
    """A window's client area on the screen: x, y, width, height (xwininfo: xdotool is off by the frame)."""
    info = tool("xwininfo", "-id", window).decode()
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


class ServedText:
    """Text on the clipboard, put there by another Windows program of the desktop (tests/win32/ClipboardText.cpp)
    as an editor would, until the next program puts text there: what that was is then read. A Windows program
    and not an X one: Wine takes in an X program's copy a moment later, and one taken in late covers a copy
    made meanwhile."""

    def __init__(self, program, text):
        self.program, self.text = program, text
        self.process = None
        self.output = None

    def __enter__(self):
        self.output = self.program.path(f"clipboard_text-{secrets.token_hex(4)}.out")
        self.process = self.program.helper(CLIPBOARD_TEXT, [self.text.encode().hex()], self.output)
        try:
            wait_until("the text served on the clipboard", lambda: self.said()[:1] == ["served"], 30)
        except BaseException:
            self.__exit__()
            raise
        return self

    def said(self):
        if self.process.poll() not in (None, 0):
            raise AssertionError(f"clipboard_text ended with {self.process.returncode} (see {self.output})")
        with open(self.output, "rb") as f:
            return f.read().decode(errors="replace").split()

    def taken(self):
        """The text another program put on the clipboard since, or None."""
        said = self.said()
        return bytes.fromhex(said[1][len("text:"):]).decode() if len(said) > 1 else None

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)


def clipboard(target):
    result = run(["xclip", "-selection", "clipboard", "-t", target, "-o"], timeout=20)
    return result.stdout if result.returncode == 0 else None


def wine_text(escaped):
    """Text as Wine's debug channels print it (\\n, \\r, \\t, \\\\, \\" and \\XXXX for the rest), unescaped."""
    def one(match):
        code = match.group(1)
        return chr(int(code, 16)) if len(code) == 4 else {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)

    # Characters past the first 65536 come as two halves (UTF-16 surrogates).
    halves = re.sub(r"\\([0-9a-f]{4}|.)", one, escaped)
    return halves.encode("utf-16-le", "surrogatepass").decode("utf-16-le", errors="replace")


def lpstat_jobs():
    return set(line.split()[0] for line in tool("lpstat", "-W", "all", "-o", "PDF").decode().splitlines()
               if line.strip())


def pdfs():
    folder = ENV["PRAVELO_PDF_DIR"]
    return {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)
            if name.endswith(".pdf")}


def printed_pdf(pdfs_before, jobs_before):
    """The PDF of the one job given to the spooler since: once cups-pdf has written it whole."""
    job = wait_until("a job at the spooler", lambda: lpstat_jobs() - jobs_before, 20)
    if len(job) != 1:
        raise AssertionError(f"jobs {job}")
    folder = ENV["PRAVELO_PDF_DIR"]

    def new_pdf():
        for name, modified in pdfs().items():
            if pdfs_before.get(name) != modified and run(["pdfinfo", os.path.join(folder, name)]).returncode == 0:
                return os.path.join(folder, name)
        return None

    return wait_until("a whole PDF from the spooler", new_pdf, 60)


def glyph_names(font_path):
    """{character: glyph name} of a TrueType font, from its Windows Unicode cmap (format 4 or 12) and the glyph
    names of its post table (format 2)."""
    with open(font_path, "rb") as f:
        data = f.read()
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = offset
    cmap = tables["cmap"]
    glyph_of = {}
    for i in range(struct.unpack(">H", data[cmap + 2:cmap + 4])[0]):
        platform, encoding, sub = struct.unpack(">HHI", data[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        at = cmap + sub
        form = struct.unpack(">H", data[at:at + 2])[0]
        if platform != 3 or encoding not in (1, 10):
            continue
        if form == 4:
            segments = struct.unpack(">H", data[at + 6:at + 8])[0] // 2
            arrays = at + 14
            ends = struct.unpack(f">{segments}H", data[arrays:arrays + 2 * segments])
            starts = struct.unpack(f">{segments}H", data[arrays + 2 * segments + 2:arrays + 4 * segments + 2])
            deltas = struct.unpack(f">{segments}h", data[arrays + 4 * segments + 2:arrays + 6 * segments + 2])
            ranges_at = arrays + 6 * segments + 2
            ranges = struct.unpack(f">{segments}H", data[ranges_at:ranges_at + 2 * segments])
            for s in range(segments):
                for code in range(starts[s], ends[s] + 1):
                    if code == 0xFFFF:
                        continue
                    if ranges[s] == 0:
                        glyph = (code + deltas[s]) & 0xFFFF
                    else:
                        where = ranges_at + 2 * s + ranges[s] + 2 * (code - starts[s])
                        glyph = struct.unpack(">H", data[where:where + 2])[0]
                        glyph = (glyph + deltas[s]) & 0xFFFF if glyph else 0
                    if glyph:
                        glyph_of.setdefault(chr(code), glyph)
        elif form == 12:
            groups = struct.unpack(">I", data[at + 12:at + 16])[0]
            for g in range(groups):
                first, last, glyph = struct.unpack(">III", data[at + 16 + 12 * g:at + 28 + 12 * g])
                for code in range(first, last + 1):
                    glyph_of.setdefault(chr(code), glyph + code - first)
    post = tables["post"]
    if struct.unpack(">I", data[post:post + 4])[0] != 0x20000:
        raise AssertionError(f"{font_path}: no glyph names of its own")
    count = struct.unpack(">H", data[post + 32:post + 34])[0]
    indexes = struct.unpack(f">{count}H", data[post + 34:post + 34 + 2 * count])
    names, at = [], post + 34 + 2 * count
    while at < len(data) and len(names) < max(indexes) - 257:
        length = data[at]
        names.append(data[at + 1:at + 1 + length].decode("latin-1"))
        at += 1 + length
    def name(glyph):
        index = indexes[glyph]
        return names[index - 258] if index >= 258 else f"std{index}"
    return {char: name(glyph) for char, glyph in glyph_of.items()}


def drawn_glyphs(document):
    """The glyphs a job's PostScript from Wine's driver shows, by name, in order."""
    with open(document, "rb") as f:
        return re.findall(r"/(\S+) glyphshow", f.read().decode("latin-1"))


def newest_job_document():
    """The document of the spooler's last job, as the program's printer driver gave it (PRAVELO_SPOOL_DIR keeps
    every job's)."""
    folder = ENV["PRAVELO_SPOOL_DIR"]
    documents = sorted(name for name in os.listdir(folder) if name.startswith("d"))
    return os.path.join(folder, documents[-1]) if documents else None


def settings_text(data):
    """A settings file's text and its encoding, as the program reads it."""
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", errors="replace"), "UTF-16LE with BOM"
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", errors="replace"), "UTF-8 with BOM"
    try:
        return data.decode("utf-8"), "UTF-8"
    except UnicodeDecodeError:
        return data.decode("cp932", errors="replace"), "CP932"


def stored_values(path):
    """{(section, key): value} as stored, names in lower case: the first value of each key."""
    with open(path, "rb") as f:
        text, _ = settings_text(f.read())
    values, section = {}, None
    for line in re.split(r"\r\n|\r|\n", text):
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip().lower()
        elif "=" in line and section:
            key, _, value = line.partition("=")
            values.setdefault((section, key.strip().lower()), value.strip())
    return values


def stored(path):
    """(name line, angle, mode) as stored: the first value of each key, None where there is none."""
    values = stored_values(path)
    return (values.get(("氏名セクション", "氏名文字")), values.get(("rote", "kaiten")),
            values.get(("modo", "outmodo")))


class Program:
    """One Pravelo.exe in a folder of its own, started under Wine and used through the X server."""

    def __init__(self, test, folder=None):
        """In a fresh folder of the desktop's, or in the folder given."""
        if folder is None:
            # A test whose messages name files has a short folder: Wine's log cuts long texts.
            prefix = getattr(test, "short_folder", None) or test.id().split(".")[-1]
            folder = tempfile.mkdtemp(prefix=prefix + "-", dir=ENV["PRAVELO_DESKTOP_TESTS"])
        self.folder = folder
        shutil.copy(PRAVELO, self.path("Pravelo.exe"))
        self.process = None
        self.window = None
        self.boxes_seen = 0

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    def start(self, **environment):
        """Starts the program, with the environment's variables changed as given."""
        self.launch(["wine", "Pravelo.exe"], self.folder, dict(ENV, **environment))
        return self.wait_for_strip()

    def start_without_strip(self, *arguments, exe="Pravelo.exe"):
        """Starts the program with arguments that show no strip (the teacher's /collect)."""
        self.launch(["wine", exe, *arguments], self.folder, ENV)
        self.boxes_seen = len(self.messages())

    def launch(self, command, folder, env, **popen):
        log = open(self.path("wine.log"), "ab")
        # Wine's msgbox channel logs the text of every message box: the only way to read it from outside (on
        # Windows, Ctrl+C on a box copies it; Wine's boxes do not).
        self.process = subprocess.Popen(command, cwd=folder, env=dict(env, WINEDEBUG="-all,trace+msgbox"),
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, **popen)
        log.close()

    def wait_for_strip(self):
        self.boxes_seen = len(self.messages())
        self.window = self.wait_for_window(TITLE, 60, "the strip")
        return self.window

    def messages(self):
        """The texts of the message boxes of every start in this folder so far."""
        with open(self.path("wine.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        return [wine_text(text) for text in re.findall(r'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"', log)]

    def wait_for_box(self, what):
        """The program's next message box: its window and its text."""
        box = self.wait_for_window(BOX, 20, what)
        texts = wait_until(f"the text of {what} in Wine's log", lambda: self.messages()[self.boxes_seen:], 10)
        self.boxes_seen += len(texts)
        if len(texts) != 1:
            raise AssertionError(f"{len(texts)} boxes at once: {texts}")
        return box, texts[0]

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
        if self.process is not None:
            self.process.wait(30)

    def wait_for_exit(self, seconds=15):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program still runs {seconds} s later; windows: {self.window_names()}")

    def windows(self, pattern=".*"):
        """The program's visible windows whose names match."""
        result = run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                      "--name", pattern])
        return result.stdout.decode().split()

    def window_names(self):
        return [tool("xdotool", "getwindowname", w).decode().strip() for w in self.windows()]

    def wait_for_window(self, pattern, seconds=20, what=None, besides=()):
        def found():
            if not self.running():
                raise AssertionError(f"the program ended (status {self.process.returncode}) while waiting for "
                                     f"{what or pattern}; see {self.path('wine.log')}")
            return [w for w in self.windows(pattern) if w not in besides]

        return wait_until(what or f"a window named {pattern}", found, seconds)[0]

    def wait_gone(self, window, seconds=10):
        wait_until(f"window {window} closed", lambda: window not in self.windows(), seconds)

    def shows_none(self, pattern):
        return not self.windows(pattern)

    def client(self):
        """The strip's client area on the screen: x, y, width, height."""
        return client_of(self.window)

    def frame(self):
        """The strip with the window manager's frame around it."""
        x, y, w, h = self.client()
        extents = tool("xprop", "-id", self.window, "_NET_FRAME_EXTENTS").decode()
        numbers = [int(n) for n in re.findall(r"\d+", extents.partition("=")[2])] or [0, 0, 0, 0]
        left, right, top, bottom = numbers
        return x - left, y - top, w + left + right, h + top + bottom

    def move_to(self, monitor):
        x, y = STRIP_AT[monitor]
        tool("xdotool", "windowmove", "--sync", self.window, str(x), str(y))
        wait_until(f"the strip on monitor {monitor}", lambda: self.client()[:2] == (x, y), 10)

    def click(self, point, button=1):
        x, y, _, _ = self.client()
        tool("xdotool", "mousemove", str(x + point[0]), str(y + point[1]), "click", str(button),
             "mousemove", *map(str, POINTER_AWAY))

    def press(self, button):
        """Presses the capture button: mouse down is the press, as the program listens to it."""
        x, y, _, _ = self.client()
        tool("xdotool", "mousemove", str(x + BUTTON[0]), str(y + BUTTON[1]), "mousedown", str(button),
             "mouseup", str(button), "mousemove", *map(str, POINTER_AWAY))

    def key(self, *keys):
        tool("xdotool", "key", "--delay", "50", *keys)

    def choose(self, *keys):
        """Opens the strip's menu on its background and chooses the item the keys lead to."""
        before = root_windows()
        self.activate()
        self.click(BACKGROUND, 3)
        menu = wait_until("the strip's menu", lambda: root_windows() - before, 10)
        self.key(*keys)
        wait_until(f"the menu closed after {' '.join(keys)}", lambda: not (root_windows() & menu), 10)

    def activate(self, window=None):
        """Gives a window of the program (the strip by default) the keyboard, as a click on it would once the
        window manager has seen the click: keys sent before that go to the window that had it."""
        window = window or self.window
        tool("xdotool", "windowactivate", "--sync", window, timeout=15)
        wait_until(f"window {window} active",
                   lambda: run(["xdotool", "getactivewindow"]).stdout.split() == [window.encode()], 10)

    def keys_to(self, window, *keys):
        self.activate(window)
        self.key(*keys)

    def copy_name_line(self, served, *keys):
        """Gives the name line the keys, the last of them Ctrl+C, while text of another program is on the
        clipboard; the text the name line put there. On a loaded machine the program may still be finishing a
        print job when the keys come: they are given again."""
        attempts = 4
        for attempt in range(attempts):
            self.activate()
            self.click(NAME_LINE)
            self.key(*keys)
            try:
                wait_until("the name line copied", lambda: served.taken() is not None, 10)
                return served.taken()
            except AssertionError:
                if attempt == attempts - 1:
                    raise

    def name_line(self):
        """The name line's text, copied from it as a person would (Ctrl+A, Ctrl+C)."""
        with ServedText(self, "pravelo-test-" + secrets.token_hex(8)) as served:
            return self.copy_name_line(served, "ctrl+a", "ctrl+c")

    def paste_name(self, text):
        """Pastes text over the name line (xdotool type loses characters under Wine); returns what it shows,
        copied back at once (the program takes the clipboard only after the paste has read it)."""
        with ServedText(self, text) as served:
            return self.copy_name_line(served, "ctrl+a", "ctrl+v", "ctrl+a", "ctrl+c")

    def helper(self, exe, args, output):
        """Starts a helper Windows program on the program's desktop, its output to a file (a pipe would stay
        open for as long as a service of the prefix that it started runs)."""
        if not exe:
            raise AssertionError("a helper program is not named (tests/win32/CMakeLists.txt names them)")
        exe, folder, env, options = self.helper_place(exe)
        with open(output, "wb") as out:
            return subprocess.Popen(["wine", exe] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, **options)

    def helper_place(self, exe):
        """The helper's path, the folder and environment it runs in, and Popen's options for who runs it."""
        return exe, self.folder, ENV, {}

    def close_box(self, box):
        self.keys_to(box, "Return")
        self.wait_gone(box)

    def settings_file(self):
        return self.path("Quorvast.ini")

    def settings(self):
        return stored(self.settings_file())

    def settings_written(self, before=None, seconds=15):
        """Waits for the settings file to be written (after before, its modification time, if given)."""
        wait_until("the settings written", lambda: self.modified() not in (None, before), seconds)

    def modified(self, name=None):
        try:
            return os.stat(self.path(name) if name else self.settings_file()).st_mtime_ns
        except FileNotFoundError:
            return None


def ini(angle=270, mode=1):
    """A settings file in plain ASCII, which the program reads as UTF-8 and as CP932 alike."""
    return f"[rote]\r\nkaiten={angle}\r\n[modo]\r\noutModo={mode}\r\n"


class DesktopTest(unittest.TestCase):
    desktop = None

    @classmethod
    def setUpClass(cls):
        if DesktopTest.desktop is None:
            DesktopTest.desktop = Picture.read(ENV["PRAVELO_DESKTOP"])

    def setUp(self):
        self.program = Program(self)
        self.work = self.program.path("work")
        os.mkdir(self.work)

    def tearDown(self):
        # The screen as the failure left it, for a look.
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and not getattr(outcome, "success", True):
            run(["import", "-window", "root", self.program.path("screen-at-failure.png")], timeout=60)
        self.program.stop()

    def run(self, result=None):
        result = result or self.defaultTestResult()
        problems = len(result.failures) + len(result.errors)
        super().run(result)
        program = getattr(self, "program", None)
        if program and len(result.failures) + len(result.errors) > problems:
            print(f"\nkept in {program.folder}", file=sys.stderr)
        elif program:
            shutil.rmtree(program.folder, ignore_errors=True)
        return result

    def link(self, device, target):
        """A drive letter ("h:") or a UNC server and share ("unc/srv/share") of the prefix, to target."""
        path = os.path.join(ENV["WINEPREFIX"], "dosdevices", device)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.remove(path)
        os.symlink(target, path)
        self.addCleanup(lambda: os.path.lexists(path) and os.remove(path))
        return path

    def monitor(self, name):
        return self.desktop.crop(*MONITORS[name])

    def turned_monitor(self, name, angle):
        return self.monitor(name).turned(angle, self.work)

    def grab(self, rect):
        x, y, w, h = rect
        path = os.path.join(self.work, "shown.ppm")
        tool("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", path, timeout=60)
        return Picture.read(path)

    def shown(self, rect):
        """The screen in rect once two copies in a row agree (a window may still be painting)."""
        previous = self.grab(rect)
        for _ in range(20):
            current = self.grab(rect)
            if current.data == previous.data:
                return current
            previous = current
        raise AssertionError(f"the screen at {rect} did not settle")

    def strip_on_screen(self):
        """The strip's frame on the screen and what the screen shows there, with the strip active: the press
        clicks into it, so its frame shows the focus when the copy is taken."""
        self.program.activate()
        frame = self.program.frame()
        return frame, self.shown(frame)

    def press_for_clipboard(self, button):
        """A press in clipboard mode: the confirmation box and the pictures the press put on the clipboard
        (as BMP and as PNG), read while the box is open, for the program serves them only while it runs. The
        box opens after the clipboard was set; Wine then serves what the clipboard holds at each request."""
        self.program.press(button)
        box, text = self.program.wait_for_box("the confirmation box")
        self.assertEqual(text, COPIED)
        pictures = {}
        for target, suffix in (("image/bmp", "bmp"), ("image/png", "png")):
            data = wait_until(f"{target} on the clipboard", lambda: clipboard(target), 15)
            path = os.path.join(self.work, f"clipboard.{suffix}")
            with open(path, "wb") as f:
                f.write(data)
            pictures[target] = Picture.read(path)
        return box, pictures

    def assert_bare(self, got, monitor, angle, what):
        """got is the monitor turned by angle, every pixel."""
        want = self.turned_monitor(monitor, angle)
        self.assertEqual(got.size(), want.size(), f"{what}: not the size of monitor {monitor} turned by {angle}")
        wrong = differing(got, want)
        self.assertEqual(wrong, 0, f"{what}: {wrong} pixels differ from monitor {monitor} turned by {angle}")

    def assert_with_strip(self, got, monitor, angle, frame, strip, what):
        """got is the monitor turned by angle with the strip as it was shown (frame, the strip's frame on the
        screen, and strip, what the screen showed there) in it."""
        mx, my, mw, mh = MONITORS[monitor]
        at = (frame[0] - mx, frame[1] - my)
        want = self.monitor(monitor).pasted(strip, *at).turned(angle, self.work)
        self.assertEqual(got.size(), want.size(), f"{what}: not the size of monitor {monitor} turned by {angle}")
        area = turned_rect((*at, frame[2], frame[3]), mw, mh, angle)
        inside, outside = differing_in_and_around(got, want, area)
        self.assertEqual(outside, 0, f"{what}: {outside} pixels around the strip differ from monitor {monitor}")
        # Inside, the caret and the focus may have changed since the strip was copied from the screen.
        self.assertLess(inside, frame[2] * frame[3] // 10, f"{what}: the strip is not in the picture")
        bare = self.turned_monitor(monitor, angle)
        covered, _ = differing_in_and_around(got, bare, area)
        self.assertGreater(covered, frame[2] * frame[3] // 2, f"{what}: the picture shows no strip")


class StripWindow(DesktopTest):
    def test_starts_as_a_500x40_strip_centred_above_later_windows(self):
        window = self.program.start()
        self.assertEqual(tool("xdotool", "getwindowname", window).decode().strip(), "Pravelo V2.0")
        x, y, w, h = self.program.client()
        self.assertEqual((w, h), (500, 40), "client size")
        # Centred on monitor A's work area, with or without the frame (a border and a title bar).
        self.assertLessEqual(abs(x + w // 2 - 960), 4, f"client at {x},{y}")
        self.assertLessEqual(abs(y + h // 2 - 540), 30, f"client at {x},{y}")
        state = tool("xprop", "-id", window, "_NET_WM_STATE").decode()
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertEqual(self.program.name_line(), DEFAULT_NAME)

        # A later window over the strip's left part does not cover it.
        green = os.path.join(self.work, "green.png")
        tool("convert", "-size", "300x200", "xc:#00ff00", green)
        later = subprocess.Popen(["display", "-geometry", f"+{x - 40}+{y - 120}", green], env=TOOL_ENV,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # display names its window after the file; it sets no _NET_WM_PID.
            found = wait_until("the later window", lambda: run(["xdotool", "search", "--onlyvisible", "--name",
                                                                r"green\.png"]).stdout.split(), 15)
            gx, gy, gw, gh = client_of(found[0].decode())
            self.assertTrue(gx < x + w and x < gx + gw and gy < y + h and y < gy + gh,
                            f"the later window at {gx},{gy} {gw}x{gh} must overlap the strip")
            wait_until("the later window painted",
                       lambda: self.grab((x - 20, y - 60, 10, 10)).data == b"\x00\xff\x00" * 100, 15)
            seen = self.shown((x, y, w, h))
            green_pixels = sum(seen.data[i:i + 3] == b"\x00\xff\x00" for i in range(0, len(seen.data), 3))
            self.assertEqual(green_pixels, 0, "the later window covers the strip")
        finally:
            later.kill()
            later.wait(10)


class ClipboardPresses(DesktopTest):
    def test_presses_copy_the_strips_monitor_turned_with_and_without_the_strip(self):
        # One start per angle; on each monitor a left press (with the strip) and a right one (without).
        for angle in (270, 0):
            self.program.stop()
            self.program.write("Quorvast.ini", ini(angle, 3))
            self.program.start()
            for monitor in ("B", "A"):
                self.program.move_to(monitor)
                for button, name in ((1, "left"), (3, "right")):
                    what = f"{name} press at {angle} on monitor {monitor}"
                    with self.subTest(what):
                        frame, strip = self.strip_on_screen() if button == 1 else (None, None)
                        box, pictures = self.press_for_clipboard(button)
                        for target, got in pictures.items():
                            if button == 1:
                                self.assert_with_strip(got, monitor, angle, frame, strip, f"{what}, {target}")
                            else:
                                self.assert_bare(got, monitor, angle, f"{what}, {target}")
                        before = self.program.modified()
                        self.program.close_box(box)
                        # The press ends with the settings write, after any further box would have opened.
                        self.program.settings_written(before)
                        self.assertEqual(self.program.window_names(), ["Pravelo V2.0"],
                                         "one confirmation per capture")


class PrintMode(DesktopTest):
    def test_press_backs_up_then_prints_the_turned_monitor_on_the_spoolers_pdf(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        self.program.start()
        self.program.move_to("B")
        pdfs_before, jobs_before = pdfs(), lpstat_jobs()
        self.program.press(3)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")

        # The backup, written before the dialog opened.
        backups = os.listdir(self.program.path("BACKUP"))
        self.assertEqual(len(backups), 1, backups)
        self.assertRegex(backups[0], r"^\d{8}-\d{6}\.jpg$")
        backup = self.program.path("BACKUP", backups[0])
        with open(backup, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xff\xd8\xff") and data.endswith(b"\xff\xd9"), "not a whole JPEG")
        want = self.turned_monitor("B", 270).save(os.path.join(self.work, "want.ppm"))
        self.assertEqual(Picture.read(backup).size(), (1080, 1920))
        self.assertGreater(psnr(backup, want), JPEG_PSNR, "the backup is not monitor B turned by 270")

        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        pdf = printed_pdf(pdfs_before, jobs_before)
        info = tool("pdfinfo", pdf).decode()
        self.assertRegex(info, r"Pages:\s+1\n")
        page_base = os.path.join(self.work, "page")
        tool("pdftoppm", "-r", "96", "-png", "-singlefile", pdf, page_base, timeout=60)
        page = Picture.read(page_base + ".png")

        # The picture's rectangle: the rows with ink, and the inked columns of the middle one.
        white = b"\xff" * (3 * page.width)
        rows = [y for y in range(page.height) if page.row(y) != white]
        self.assertTrue(rows, "the page is blank")
        middle = page.row((rows[0] + rows[-1]) // 2)
        columns = [x for x in range(page.width) if middle[3 * x:3 * x + 3] != b"\xff\xff\xff"]
        left, right, top, bottom = columns[0], columns[-1] + 1, rows[0], rows[-1] + 1
        for y in range(page.height):
            row = page.row(y)
            self.assertTrue(row[:3 * max(left - 2, 0)] == white[:3 * max(left - 2, 0)] and
                            row[3 * (right + 2):] == white[3 * (right + 2):], f"ink outside the picture, row {y}")
        # The layout for 270 on a page of PW x PH device pixels (300 dpi; Wine's PostScript driver prints to the
        # page's edges): left 600, top 0, right the picture's width scaled to the page's height plus 338,
        # bottom PH.
        points = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
        device_height = int(float(points.group(2)) / 72 * 300)
        to_page = 96 / 300
        expected = (round(600 * to_page), 0, round((int(1080 * device_height / 1920) + 338) * to_page),
                    round(device_height * to_page))
        found = (left, top, right, bottom)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(found, expected)), 2,
                             f"the picture lies at {found} on a {page.width}x{page.height} page, not at {expected}")
        printed = page.crop(left, top, right - left, bottom - top).save(os.path.join(self.work, "printed.ppm"))
        scaled = os.path.join(self.work, "scaled.ppm")
        tool("convert", want, "-resize", f"{right - left}x{bottom - top}!", scaled, timeout=60)
        self.assertGreater(psnr(printed, scaled), PAGE_PSNR, "the page does not show monitor B turned by 270")
        self.program.settings_written()


class SaveMode(DesktopTest):
    def test_the_save_dialog_takes_a_typed_name_and_the_file_holds_the_turned_monitor(self):
        self.program.write("Quorvast.ini", ini(270, 2))
        self.program.start()
        self.program.move_to("B")
        want = self.turned_monitor("B", 270)
        for name in ("out.png", "out.jpg"):
            with self.subTest(name):
                target = self.program.path(name)
                self.program.press(3)
                dialog = self.program.wait_for_window(SAVE_DIALOG, 30, "the save dialog")
                self.program.keys_to(dialog, "ctrl+a")
                tool("xdotool", "type", "--delay", "60", "Z:" + target.replace("/", "\\"))
                self.program.key("Return")
                self.program.wait_gone(dialog)
                wait_until(f"{name} written", lambda: os.path.exists(target), 15)
                with open(target, "rb") as f:
                    data = f.read()
                if name.endswith(".png"):
                    self.assertTrue(data.startswith(b"\x89PNG\r\n\x1a\n"), "not a PNG file")
                    self.assert_bare(Picture.read(target), "B", 270, name)
                else:
                    self.assertTrue(data.startswith(b"\xff\xd8\xff") and data.endswith(b"\xff\xd9"),
                                    "not a whole JPEG file")
                    self.assertEqual(Picture.read(target).size(), want.size())
                    self.assertGreater(psnr(target, want.save(os.path.join(self.work, "want.ppm"))), JPEG_PSNR)


class JapaneseName(DesktopTest):
    NAME = "3年2組15番 山田花子"

    def test_a_pasted_name_is_in_the_picture_kept_over_a_right_press_and_stored_at_close(self):
        self.program.write("Quorvast.ini", ini(0, 3))
        self.program.start()
        self.program.move_to("A")

        def left_press():
            frame, strip = self.strip_on_screen()
            box, pictures = self.press_for_clipboard(1)
            got = pictures["image/png"]
            self.program.close_box(box)
            self.assert_with_strip(got, "A", 0, frame, strip, "left press")
            x, y = frame[0] - MONITORS["A"][0], frame[1] - MONITORS["A"][1]
            return got.crop(x, y, frame[2], frame[3])

        with_template = left_press()
        self.assertEqual(self.program.paste_name(self.NAME), self.NAME)
        with_name = left_press()
        changed = differing(with_name, with_template)
        self.assertGreater(changed, 500, "the name line looks the same with the new name")

        # A right press hides and shows the strip again: the typed name stays.
        box, _ = self.press_for_clipboard(3)
        self.program.close_box(box)
        self.assertEqual(self.program.name_line(), self.NAME)

        self.program.choose("x")  # Praveloを閉じる(&X)
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.settings(), (self.NAME, "0", "3"))
        with open(self.program.path("Quorvast.ini"), "rb") as f:
            self.assertEqual(settings_text(f.read())[1], "CP932", "an ASCII file took the name in another encoding")


class NewSettingsFile(DesktopTest):
    def test_a_new_file_is_written_as_the_profile_functions_would(self):
        # (what, name typed, encoding of the file written at close)
        rows = (("the template, which the ANSI code page carries", None, "CP932"),
                ("a name the ANSI code page cannot carry", "山田 😀 Zoë", "UTF-16LE with BOM"))
        for what, name, encoding in rows:
            with self.subTest(what):
                self.program.stop()
                if os.path.isfile(self.program.path("Quorvast.ini")):
                    os.remove(self.program.path("Quorvast.ini"))
                self.program.start()
                if name:
                    self.assertEqual(self.program.paste_name(name), name)
                shown = self.program.name_line()
                self.program.choose("x")  # Praveloを閉じる(&X)
                self.assertEqual(self.program.wait_for_exit(), 0)
                with open(self.program.path("Quorvast.ini"), "rb") as f:
                    self.assertEqual(settings_text(f.read())[1], encoding)
                self.assertEqual(self.program.settings(), (shown, "270", "1"))


class Closing(DesktopTest):
    def test_every_close_request_writes_the_settings(self):
        rows = (("the strip's menu item", lambda: self.program.choose("x")),
                # openbox's Close asks with WM_DELETE_WINDOW, which Wine turns into the system's close command
                # as the taskbar button's Close gives it.
                ("the window manager's close", lambda: self.program.keys_to(self.program.window, "alt+F4")))
        for what, close in rows:
            with self.subTest(what):
                self.program.stop()
                self.program.write("Quorvast.ini", ini(180, 3))
                self.program.start()
                name = "閉じる前 " + what
                self.assertEqual(self.program.paste_name(name), name)
                close()
                self.assertEqual(self.program.wait_for_exit(), 0)
                self.assertEqual(self.program.settings(), (name, "180", "3"))


class NameLineMenu(DesktopTest):
    def test_the_name_lines_menu_offers_the_strips_items_after_the_edit_items(self):
        self.program.stop()
        self.program.write("Quorvast.ini", ini(180, 1))
        self.program.start()
        before = root_windows()
        self.program.activate()
        self.program.click(NAME_LINE, 3)
        menu = wait_until("the name line's menu", lambda: root_windows() - before, 10)
        # "f": the file save mode item, whose access key no edit item has.
        self.program.key("f")
        wait_until("the menu closed", lambda: not (root_windows() & menu), 10)
        self.program.choose("x")
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.settings()[1:], ("180", "2"))


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def utf16le(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


class SettingsFiles(DesktopTest):
    # (what, bytes, (name line, angle, mode) read at start, encoding kept, pieces kept after a press)
    STORED = "(1)年(2)組(3)番 氏名(山田 太郎)"

    def rows(self):
        return (
            ("CP932 without a BOM", fixture("shift_jis.ini"), (self.STORED, 90, 3), "CP932",
             ["# kept comment", "[other]", "key = value ; not ours"]),
            ("UTF-16LE with a BOM", fixture("utf16le-bom.ini"), (self.STORED, 90, 3), "UTF-16LE with BOM",
             ["# kept comment", "[other]", "key = value ; not ours"]),
            ("invalid UTF-8 around readable keys", b"[rote]\nkaiten=90\n\xc3\x28\xff\xfe bad\n[modo]\noutModo=3\n",
             (DEFAULT_NAME, 90, 3), None, ["[rote]", "[modo]"]),
            ("odd-length UTF-16", utf16le("[rote]\r\nkaiten=180\r\n[x]\r\ny=z\r\n") + b"Q", (DEFAULT_NAME, 180, 1),
             None, []),
            ("NUL bytes", b"[modo]\noutModo=3\n\0\0\0\n[rote]\nkaiten=90\n[x]\ny=z\n", (DEFAULT_NAME, 90, 3), None,
             ["[x]"]),
        )

    def test_each_file_is_read_as_on_linux_and_keeps_its_encoding_after_a_press(self):
        for what, data, (name, angle, mode), encoding, kept in self.rows():
            with self.subTest(what):
                self.program.stop()
                for leftover in ("Quorvast.ini", "BACKUP"):
                    if os.path.isfile(self.program.path(leftover)):
                        os.remove(self.program.path(leftover))
                self.program.write("Quorvast.ini", data)
                self.program.start()
                self.assertEqual(self.program.name_line(), name, "the name line at start")
                self.program.move_to("B")
                if mode != 3:
                    self.program.choose("c")  # クリップボードコピーモード(&C): a press with no dialog
                before = self.program.modified()
                box, pictures = self.press_for_clipboard(3)
                # The stored angle turned the picture.
                self.assert_bare(pictures["image/png"], "B", angle, "right press")
                self.program.close_box(box)
                self.program.settings_written(before)
                self.assertEqual(self.program.settings(), (name, str(angle), "3"))
                with open(self.program.path("Quorvast.ini"), "rb") as f:
                    text, found = settings_text(f.read())
                if encoding:
                    self.assertEqual(found, encoding, "the file changed its encoding")
                    # Only the angle's spelling changed: 0x5A is written back as 90.
                    original, _ = settings_text(data)
                    self.assertEqual(text, original.replace("kaiten=0x5A", "kaiten=90"))
                for piece in kept:
                    self.assertIn(piece, text, "lost a line of the file")


class NameAndTime(DesktopTest):
    NAME = "3年2組15番 森鷗外 Zoë"
    # Cut with an ellipsis at the page's width; the time stays whole.
    LONG_NAME = "".join(f"{i % 10}組" for i in range(100))

    def test_chosen_from_the_menu_the_page_carries_the_name_and_time_under_the_picture(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        self.program.start()
        self.program.move_to("B")
        self.program.choose("Up", "Up", "Up", "Return")  # 用紙に氏名と日時を印字, above the last two items
        font = run(["fc-match", "-f", "%{file}", "IPAPGothic"]).stdout.decode()
        names = glyph_names(font)
        for name in (self.NAME, self.LONG_NAME):
            with self.subTest(f"a name of {len(name)} characters"):
                self.assertEqual(self.program.paste_name(name), name)
                pressed_at, pdf = self.print_page()
                self.assert_line_under_the_picture(pdf)
                # The line as text. Wine's PostScript driver shows each glyph by the name the font gives it (IPA
                # P Gothic names them after Adobe-Japan1 CIDs, "aj20" for "3"), so neither its document nor the
                # PDF Ghostscript makes of it maps back to Unicode and pdftotext finds nothing; the glyphs it
                # shows are read by those names instead, through the font's own tables. (Windows' own PDF
                # printer keeps the text.)
                drawn = drawn_glyphs(newest_job_document())
                tail = [names[c] for c in f"  {pressed_at}"]
                if len(name) < 100:
                    self.assertEqual(drawn, [names[c] for c in name] + tail, f"not {name!r} in {font}")
                else:
                    self.assertEqual(drawn[-len(tail) - 3:], [names["."]] * 3 + tail, "no ellipsis before the time")
                    kept = drawn[:-len(tail) - 3]
                    self.assertGreater(len(kept), 20)
                    self.assertLess(len(kept), len(name))
                    self.assertEqual(kept, [names[c] for c in name[:len(kept)]])
        self.assertEqual(stored_values(self.program.path("Quorvast.ini")).get(("印刷", "氏名日時")), "1")

    def print_page(self):
        """A right press accepted in the print dialog: the press's moment as the backup names it
        (yyyymmdd-hhnnss, printed yyyy/mm/dd hh:nn), and the spooler's PDF."""
        pdfs_before, jobs_before = pdfs(), lpstat_jobs()
        before = self.program.modified()
        folder = self.program.path("BACKUP")
        earlier = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        self.program.press(3)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
        backups = set(os.listdir(folder)) - earlier
        self.assertEqual(len(backups), 1, backups)
        stamp = backups.pop()
        self.assertEqual(Picture.read(os.path.join(folder, stamp)).size(), (1080, 1920),
                         "the backup is the pure picture")
        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        pdf = printed_pdf(pdfs_before, jobs_before)
        self.program.settings_written(before)
        return f"{stamp[0:4]}/{stamp[4:6]}/{stamp[6:8]} {stamp[9:11]}:{stamp[11:13]}", pdf

    def assert_line_under_the_picture(self, pdf):
        """The page of PW x PH device pixels at 300 dpi (Wine's PostScript driver prints to the page's edges),
        laid out for 270 with a line of 3.5 mm 1 mm below the picture, which shrinks to make room: ink only
        there, the line inked, the picture monitor B's to its lowest rows."""
        info = tool("pdfinfo", pdf).decode()
        points = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
        device_width, device_height = (int(float(points.group(n)) / 72 * 300) for n in (1, 2))
        gap, line_height = round(300 / 25.4), round(3.5 * 300 / 25.4)
        left, right = 600, int(1080 * device_height / 1920) + 338
        room = device_height - gap - line_height
        right = left + (right - left) * room // device_height
        to_page = 96 / 300
        picture = [round(v * to_page) for v in (left, 0, right, room)]
        caption = [round(v * to_page) for v in (left, room + gap, device_width, room + gap + line_height)]
        page_base = os.path.join(self.work, "page")
        tool("pdftoppm", "-r", "96", "-png", "-singlefile", pdf, page_base, timeout=60)
        page = Picture.read(page_base + ".png")

        def inside(rect, x, y, slack):
            return rect[0] - slack <= x < rect[2] + slack and rect[1] - slack <= y < rect[3] + slack

        elsewhere, on_the_line = 0, 0
        for y in range(page.height):
            row = page.row(y)
            for x in range(page.width):
                if row[3 * x:3 * x + 3] == b"\xff\xff\xff" or inside(picture, x, y, 2):
                    continue
                if inside(caption, x, y, 2):
                    on_the_line += 1
                else:
                    elsewhere += 1
        self.assertEqual(elsewhere, 0, f"ink beside the picture {picture} and the line {caption}")
        self.assertGreater(on_the_line, 20, "no line under the picture")
        # The picture's own rectangle: the rows with ink above the line, and the inked columns of the middle one.
        white = b"\xff" * (3 * page.width)
        rows = [y for y in range(caption[1] - 1) if page.row(y) != white]
        middle = page.row((rows[0] + rows[-1]) // 2)
        columns = [x for x in range(page.width) if middle[3 * x:3 * x + 3] != b"\xff\xff\xff"]
        found = (columns[0], rows[0], columns[-1] + 1, rows[-1] + 1)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(found, picture)), 2,
                             f"the picture lies at {found}, not at {picture}")
        # Every pixel of it is the picture's, its lowest rows next to the line too.
        want = self.turned_monitor("B", 270).save(os.path.join(self.work, "want.ppm"))
        width, height = found[2] - found[0], found[3] - found[1]
        printed = page.crop(found[0], found[1], width, height).save(os.path.join(self.work, "printed.ppm"))
        scaled = os.path.join(self.work, "scaled.ppm")
        tool("convert", want, "-resize", f"{width}x{height}!", scaled, timeout=60)
        self.assertGreater(psnr(printed, scaled), PAGE_PSNR, "the page does not show monitor B turned by 270")
        lowest = page.crop(found[0], found[3] - 8, width, 8).save(os.path.join(self.work, "lowest.ppm"))
        lowest_want = Picture.read(scaled).crop(0, height - 8, width, 8).save(os.path.join(self.work, "lw.ppm"))
        self.assertGreater(psnr(lowest, lowest_want), PAGE_PSNR, "the picture's lowest rows are covered")


class UnwritableBackup(DesktopTest):
    def test_a_file_named_backup_gives_an_error_box_and_nothing_is_printed(self):
        blocker = b"a file where the backup folder should be"
        self.program.write("BACKUP", blocker)
        self.program.write("Quorvast.ini", ini(270, 1))
        self.program.start()
        self.program.move_to("B")
        pdfs_before, jobs_before = pdfs(), lpstat_jobs()
        before = self.program.modified()
        self.program.press(3)
        box, text = self.program.wait_for_box("the error box")
        # The file's full path as the system writes it, and the system's reason.
        backup = re.escape("Z:" + self.program.path("BACKUP").replace("/", "\\"))
        self.assertRegex(text, rf"^ファイル {backup}\\\d{{8}}-\d{{6}}\.jpg を作成できません。.+")
        self.assertTrue(self.program.shows_none(PRINT_DIALOG), "a print dialog opened after a failed backup")
        self.program.close_box(box)
        # The box was the end of the failed press: nothing of it is left to come.
        self.assertEqual(self.program.window_names(), ["Pravelo V2.0"])
        self.assertEqual(self.program.modified(), before, "a press that failed writes no settings")
        self.assertEqual(lpstat_jobs(), jobs_before, "a job reached the spooler")
        self.assertEqual(pdfs(), pdfs_before)
        with open(self.program.path("BACKUP"), "rb") as f:
            self.assertEqual(f.read(), blocker)

        # The program goes on: the next press in clipboard mode works.
        self.program.choose("c")
        box, pictures = self.press_for_clipboard(3)
        self.assert_bare(pictures["image/png"], "B", 270, "the press after the failed one")
        self.program.close_box(box)
        self.program.settings_written(before)


def windows_path(path):
    """A Linux path as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def assert_box_text(test, text, expected, at_least):
    """text, as read from Wine's log, is the expected text of a box: whole, or cut where Wine's log cuts long
    texts (about 290 characters of its escaped form) but past at_least."""
    if text != expected:
        test.assertTrue(expected.startswith(text) and at_least in text, f"box text: {text}\nexpected: {expected}")


class Holder:
    """Another program of the desktop (tests/win32/HoldFile.cpp) holding files open as a virus scanner or a
    picture viewer does: others may read and write them, but not delete or replace them. Let go of when the
    block ends."""

    def __init__(self, program, paths):
        self.program, self.paths = program, paths
        self.process = None

    def __enter__(self):
        if not HOLD_FILE:
            raise AssertionError("PRAVELO_HOLD_FILE does not name the helper (tests/win32/CMakeLists.txt sets it)")
        with open(self.program.path("hold_file.log"), "ab") as log:
            self.process = subprocess.Popen(["wine", HOLD_FILE] + [windows_path(p) for p in self.paths], env=ENV,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        said = self.process.stdout.readline().strip() if ready else b""
        if said != b"held":
            self.__exit__()
            raise AssertionError(f"hold_file did not hold the files (see {self.program.path('hold_file.log')})")
        return self

    def __exit__(self, *exc):
        self.process.stdin.close()
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.process.stdout.close()


class HeldFiles(DesktopTest):
    short_folder = "held"

    def test_a_held_file_is_named_after_the_retries_and_neither_old_nor_new_bytes_are_lost(self):
        # (Backups never replace a file: a name taken gets "-2".)
        self.program.write("Quorvast.ini", ini(270, 2))
        self.program.start()
        self.program.move_to("B")
        # A picture saved before, which a picture viewer shows; the user saves the new one over it.
        target = self.program.path("out.png")
        old_picture = b"the picture saved before"
        self.program.write("out.png", old_picture)
        with Holder(self.program, [target]):
            self.program.press(3)
            dialog = self.program.wait_for_window(SAVE_DIALOG, 30, "the save dialog")
            self.program.keys_to(dialog, "ctrl+a")
            tool("xdotool", "type", "--delay", "60", windows_path(target))
            self.program.key("Return")
            # The system asks before replacing the file: yes.
            prompt = self.program.wait_for_window(".*", 15, "the question before replacing",
                                                  besides=(dialog, self.program.window))
            self.program.keys_to(prompt, "Return")
            self.program.wait_gone(dialog)
            self.program.boxes_seen = len(self.program.messages())
            box, text = self.program.wait_for_box("the error box")
        kept = self.program.path("out (2).png")
        reason = text.partition("を作成できません。")[2].partition("新しい内容は")[0]
        self.assertNotEqual(reason, "", f"no reason in: {text}")
        expected = (f"ファイル {windows_path(target)} を作成できません。{reason}"
                    f"新しい内容は {windows_path(kept)} に保存しました。")
        assert_box_text(self, text, expected, "新しい内容は")
        self.program.close_box(box)
        self.assertEqual(read_bytes(target), old_picture)
        self.assert_bare(Picture.read(kept), "B", 270, "the kept picture")

        # The settings file held: named, left as it was, and what the program has is written once it is free.
        self.program.choose("c")  # クリップボードコピーモード(&C)
        name = "保持中の名前"
        self.assertEqual(self.program.paste_name(name), name)
        settings = self.program.settings_file()
        old = read_bytes(settings)
        with Holder(self.program, [settings]):
            box, _ = self.press_for_clipboard(3)
            self.program.close_box(box)
            box, text = self.program.wait_for_box("the settings error")
        self.assertEqual(text, windows_path(settings) + " に書き込めません")
        self.program.close_box(box)
        self.assertEqual(read_bytes(settings), old)
        self.assertFalse(os.path.exists(self.program.path("Quorvast (2).ini")), "settings are not kept aside")
        self.program.choose("x")  # Praveloを閉じる(&X)
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(self.program.settings(), (name, "270", "3"))


class FileFaults(DesktopTest):
    short_folder = "faults"

    def test_a_read_only_settings_file_is_named_at_each_write_and_left_as_it_is(self):
        self.program.write("Quorvast.ini", ini(180, 3))
        settings = self.program.settings_file()
        old = read_bytes(settings)
        # No write bit: Wine gives the file the read-only attribute.
        os.chmod(settings, 0o444)
        self.program.start()
        box, _ = self.press_for_clipboard(3)
        self.program.close_box(box)
        box, text = self.program.wait_for_box("the settings error")
        self.assertEqual(text, windows_path(settings) + " に書き込めません")
        self.program.close_box(box)
        # A close request writes too: named again, then the program ends (the strip has no other way out).
        self.program.choose("x")
        box, text = self.program.wait_for_box("the settings error at close")
        self.assertEqual(text, windows_path(settings) + " に書き込めません")
        self.program.close_box(box)
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(read_bytes(settings), old)

    def test_a_full_disk_is_named_and_nothing_is_printed_or_left_half_written(self):
        backup = self.program.path("BACKUP")
        os.mkdir(backup)
        # A small disk of its own for the backups, filled up; visible to the prefix's wineserver too.
        mounted = run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", backup])
        if mounted.returncode != 0:
            self.skipTest("no tmpfs here: " + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(run, ["umount", "-l", backup])
        filler = os.open(os.path.join(backup, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            for size in (4096, 1):
                while os.write(filler, b"\0" * size) > 0:
                    pass
        except OSError:
            pass
        finally:
            os.close(filler)
        self.program.write("Quorvast.ini", ini(270, 1))
        self.program.start()
        self.program.move_to("B")
        jobs_before, settings_before = lpstat_jobs(), self.program.modified()
        self.program.press(3)
        box, text = self.program.wait_for_box("the error box")
        folder = re.escape(windows_path(backup))
        self.assertRegex(text, rf"^ファイル {folder}\\\d{{8}}-\d{{6}}\.jpg を作成できません。.+")
        self.assertNotIn("新しい内容", text)
        self.assertTrue(self.program.shows_none(PRINT_DIALOG), "a print dialog opened after a failed backup")
        self.program.close_box(box)
        self.assertEqual(os.listdir(backup), ["filler"], "a temporary file was left on the full disk")
        self.assertEqual(lpstat_jobs(), jobs_before)
        self.assertEqual(self.program.modified(), settings_before, "a press that failed writes no settings")

        # Room again: the next press backs up and goes on to the print dialog.
        os.remove(os.path.join(backup, "filler"))
        self.program.press(3)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
        self.assertEqual(len(os.listdir(backup)), 1)
        self.program.keys_to(dialog, "Escape")
        self.program.wait_gone(dialog)

    def test_a_long_path_and_a_folder_name_outside_the_ansi_code_page_hold_settings_and_backups(self):
        base = self.program.folder
        rows = (("a path past MAX_PATH", os.path.join(base, *["長いフォルダーの名前-" + "x" * 40] * 5)),
                ("a name outside code page 932", os.path.join(base, "Ωμέγα Ümlaut 한국어 😀")))
        for what, folder in rows:
            with self.subTest(what):
                os.makedirs(folder)
                program = Program(self, folder)
                self.addCleanup(program.stop)
                backup_name = windows_path(os.path.join(folder, "BACKUP", "20250101-120000.jpg"))
                if what.startswith("a path past"):
                    self.assertGreater(len(backup_name.encode("utf-16-le")) // 2, 260)
                program.write("Quorvast.ini", ini(270, 1))
                program.start()
                program.move_to("B")
                program.press(3)
                dialog = program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
                backups = os.listdir(os.path.join(folder, "BACKUP"))
                self.assertEqual(len(backups), 1, backups)
                data = read_bytes(os.path.join(folder, "BACKUP", backups[0]))
                self.assertTrue(data.startswith(b"\xff\xd8\xff") and data.endswith(b"\xff\xd9"), "not a whole JPEG")
                before = program.modified()
                program.keys_to(dialog, "Escape")
                program.wait_gone(dialog)
                program.settings_written(before)
                self.assertEqual(program.settings(), (DEFAULT_NAME, "270", "1"))

                # A failure there names the folder as it is.
                os.rename(os.path.join(folder, "BACKUP"), os.path.join(folder, "BACKUP-1"))
                program.write("BACKUP", b"a file where the backup folder should be")
                program.press(3)
                box, text = program.wait_for_box("the error box")
                # The folder's whole name, or as much of it as Wine's log keeps of a long text.
                head = f"ファイル {windows_path(os.path.join(folder, 'BACKUP'))}\\"
                self.assertTrue(text.startswith(head) or (len(text) > 100 and head.startswith(text)), text)
                program.close_box(box)
                program.choose("x")
                self.assertEqual(program.wait_for_exit(), 0)


class PrinterFaults(DesktopTest):
    def test_no_printer_at_all_is_named_after_the_backup(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        # A spooler that is not there: Wine then lists no printer, as Windows does with none installed.
        self.program.start(CUPS_SERVER=self.program.path("no-spooler.sock"))
        self.program.move_to("B")
        self.program.press(3)
        box, text = self.program.wait_for_box("the error box")
        self.assertEqual(text, "印刷を開始できません (プリンターがありません)。")
        self.assertTrue(self.program.shows_none(PRINT_DIALOG))
        self.program.close_box(box)
        self.assertEqual(len(os.listdir(self.program.path("BACKUP"))), 1, "the backup comes before the printer")
        self.assertEqual(self.program.window_names(), ["Pravelo V2.0"])

    def test_a_printer_gone_offline_after_the_dialog_keeps_the_job_until_it_is_back(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        self.program.start()
        self.program.move_to("B")
        pdfs_before, jobs_before = pdfs(), lpstat_jobs()
        self.program.press(3)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
        # Offline: the queue stops and holds what comes, as a spooler does for a printer that is off.
        tool("cupsdisable", "PDF")
        self.addCleanup(run, ["cupsenable", "PDF"])
        before = self.program.modified()
        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        job = wait_until("a job at the spooler", lambda: lpstat_jobs() - jobs_before, 20)
        # The press ends with the settings write: no error came before it.
        self.program.settings_written(before)
        self.assertEqual(self.program.window_names(), ["Pravelo V2.0"])
        self.assertEqual(set(tool("lpstat", "-o", "PDF").decode().split()[:1]), job, "the job is not waiting")
        self.assertEqual(pdfs(), pdfs_before)
        self.assertEqual(len(os.listdir(self.program.path("BACKUP"))), 1)

        tool("cupsenable", "PDF")
        folder = ENV["PRAVELO_PDF_DIR"]
        wait_until("the held job printed", lambda: any(
            pdfs_before.get(name) != modified and run(["pdfinfo", os.path.join(folder, name)]).returncode == 0
            for name, modified in pdfs().items()), 60)

    def test_a_queue_that_refuses_the_job_after_the_dialog_is_named_after_the_backup(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        self.program.start()
        self.program.move_to("B")
        jobs_before = lpstat_jobs()
        self.program.press(3)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
        # A printer taken away, a print server that says no: the queue takes no more jobs.
        tool("cupsreject", "PDF")
        self.addCleanup(run, ["cupsaccept", "PDF"])
        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        box, text = self.program.wait_for_box("the error box")
        self.assertRegex(text, r"^印刷に失敗しました \(PDF\)。.+")
        self.program.close_box(box)
        self.assertEqual(lpstat_jobs(), jobs_before)
        self.assertEqual(len(os.listdir(self.program.path("BACKUP"))), 1, "the backup comes before the printer")
        self.assertEqual(self.program.window_names(), ["Pravelo V2.0"])


def ordinary_user():
    """(name, uid, gid) of the ordinary user: $TEST_USER (scripts/common.sh makes pravelo-test), else nobody."""
    for name in (os.environ.get("TEST_USER"), "pravelo-test", "nobody"):
        try:
            entry = pwd.getpwnam(name) if name else None
        except KeyError:
            entry = None
        if entry:
            return entry.pw_name, entry.pw_uid, entry.pw_gid
    return None


def change_write_bits(top, writable):
    """Gives every file and folder under top (top too) the owner's write bit, or takes every write bit away."""
    for folder, _, files in os.walk(top):
        for path in [folder] + [os.path.join(folder, name) for name in files]:
            if not os.path.islink(path):
                mode = os.stat(path).st_mode
                os.chmod(path, (mode | 0o200) if writable else (mode & ~0o222))


class UserPrefix:
    """A Wine prefix of an ordinary user's own (Wine refuses one another user owns), with a home whose pictures
    folder the desktop names, on the desktop's display, spooler and locale. Wine turns the user's Unix
    permissions into the access Windows gives: a folder the user may not write is what C:\\Program Files is to a
    student."""

    def __init__(self, folder):
        self.name, self.uid, self.gid = ordinary_user()
        self.folder = folder
        self.home = os.path.join(folder, "home")
        self.prefix = os.path.join(self.home, "wine")
        runtime = os.path.join(folder, "run")
        for path in (os.path.join(self.home, ".config"), os.path.join(self.home, "Pictures"), runtime):
            os.makedirs(path)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
        for path in (folder, runtime, *(os.path.join(self.home, name) for name in
                                        ("", ".config", ".config/user-dirs.dirs", "Pictures"))):
            os.chown(path, self.uid, self.gid)
        os.chmod(runtime, 0o700)
        self.env = dict(ENV, HOME=self.home, USER=self.name, LOGNAME=self.name, WINEPREFIX=self.prefix,
                        XDG_RUNTIME_DIR=runtime, WINEDLLOVERRIDES=ENV["WINEDLLOVERRIDES"] + ";winemenubuilder.exe=d")
        self.made = False

    def popen_options(self):
        return dict(user=self.uid, group=self.gid, extra_groups=[])

    def run(self, *command, display=True, output=None, timeout=120):
        """Runs a command as the user to its end; its status. The output goes to a file: a pipe would stay
        open for as long as a service of the prefix that the command started runs."""
        env = dict(self.env) if display else {k: v for k, v in self.env.items() if k != "DISPLAY"}
        with open(output or os.path.join(self.folder, "wine.log"), "ab") as log:
            return subprocess.run(list(command), env=env, cwd=self.home, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT if output is None else subprocess.DEVNULL,
                                  timeout=timeout, **self.popen_options()).returncode

    def make(self):
        # Made away from the display, as the desktop's own prefix: a prefix's first start paints the X root.
        self.made = True
        if self.run("wineboot", "-i", display=False, timeout=180) != 0:
            raise AssertionError(f"the user's Wine prefix was not made (see {self.folder}/wine.log)")
        self.run("wineserver", "-k")
        self.run("wineserver", "-w", timeout=30)
        # Its services started now, on the display, so that none is a child of a test's program.
        self.run("wineserver", "-p")
        self.run("wine", "wineboot")

    def stop(self):
        if self.made:
            self.run("wineserver", "-k")
            self.run("wineserver", "-w", timeout=30)

    def drive_c(self, *names):
        return os.path.join(self.prefix, "drive_c", *names)

    def profile(self, *names):
        return self.drive_c("users", self.name, *names)

    def installed_products(self):
        """(name, version) of each product registered as installed, from the machine's uninstall list."""
        listing = os.path.join(self.folder, "uninstall.txt")
        if os.path.exists(listing):
            os.remove(listing)
        self.run("wine", "reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s",
                 output=listing)
        products, values = [], None
        for line in read_bytes(listing).decode("cp932", errors="replace").splitlines() + ["HKEY_END"]:
            if line.startswith("HKEY_"):
                if values and "DisplayName" in values:
                    products.append((values["DisplayName"], values.get("DisplayVersion")))
                values = {}
            elif values is not None and "    REG_" in line:
                name, _, rest = line.strip().partition("    ")
                values[name] = rest.strip().partition("    ")[2].strip()
        return sorted(products)


class InstalledProgram(Program):
    """Pravelo.exe where the MSI put it, started from the Start menu's place by the ordinary user."""

    def __init__(self, folder, user):
        self.folder, self.user = folder, user
        self.process = None
        self.window = None
        self.boxes_seen = 0

    def start(self):
        self.launch(["wine", r"C:\Program Files\Pravelo\Pravelo.exe"], self.user.home, self.user.env,
                    **self.user.popen_options())
        return self.wait_for_strip()

    def settings_file(self):
        return self.user.profile("AppData", "Roaming", "Pravelo", "Quorvast.ini")

    def helper_place(self, exe):
        # Run by the user, in their prefix, from a copy of theirs.
        copy = os.path.join(self.user.home, os.path.basename(exe))
        if not os.path.exists(copy):
            shutil.copy(exe, copy)
            os.chown(copy, self.user.uid, self.user.gid)
        return copy, self.user.home, self.user.env, self.user.popen_options()


def newer_version(version):
    """The version with its third field, the last one Windows Installer compares, one higher."""
    fields = [int(f) for f in version.split(".")]
    fields[2] += 1
    return ".".join(map(str, fields))


COLLECT_SHORTCUT = "Pravelo 回収.lnk"


class ClassroomInstall(DesktopTest):
    # What an administrator prepares, in CP932 as Japanese Windows writes such files; then newer ones.
    PREPARED = ("[氏名セクション]\r\n氏名文字=2年( )組( )番 氏名( )\r\n[rote]\r\nkaiten=270\r\n[modo]\r\n"
                "outModo=1\r\n").encode("cp932")
    PREPARED_AGAIN = "[rote]\r\nkaiten=90\r\n[modo]\r\noutModo=2\r\n".encode("cp932")
    PREPARED_LATER = "[rote]\r\nkaiten=180\r\n".encode("cp932")

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("runs the program as an ordinary user: needs root")
        for need, what in ((VERSION, "PRAVELO_VERSION"), (shutil.which("wixl"), "wixl (apt-get install wixl)")):
            self.assertTrue(need, f"{what} is missing")
        # The user reaches the packages and the home through the test's folder.
        os.chmod(self.program.folder, 0o755)
        self.user = UserPrefix(self.program.path("user"))
        self.program = InstalledProgram(self.program.folder, self.user)

    def tearDown(self):
        super().tearDown()
        self.user.stop()
        # 0.7 GB; the logs stay with a failed test's folder.
        shutil.rmtree(self.user.prefix, ignore_errors=True)

    def packages(self, label, version, prepared):
        """The MSI and the zip of scripts/windows/make-packages.sh, with a prepared settings file."""
        out = self.program.path("packages-" + label)
        ini_file = self.program.path(f"prepared-{label}.ini")
        with open(ini_file, "wb") as f:
            f.write(prepared)
        made = tool("bash", os.path.join(SCRIPTS, "windows", "make-packages.sh"), PRAVELO, version, out, ini_file,
                    timeout=120).decode().split("\n")
        msi, zip_file = made[0], made[1]
        self.assertEqual((os.path.basename(msi), os.path.basename(zip_file)),
                         (f"Pravelo-{version}-x64.msi", f"Pravelo-{version}-x64.zip"))
        return msi, zip_file

    def msiexec(self, *arguments):
        self.assertEqual(self.user.run("wine", "msiexec", *arguments, "/qn", timeout=180), 0,
                         f"msiexec {' '.join(arguments)} failed (see {self.user.folder}/wine.log)")

    def shortcuts(self, name="Pravelo.lnk"):
        """The Start menu's shortcuts of that name: Windows makes a per-machine one in the common Programs
        folder; Wine's msi ignores ALLUSERS there and makes it in the installing user's."""
        places = (self.user.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
                  self.user.profile("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"))
        return [os.path.join(p, name) for p in places if os.path.exists(os.path.join(p, name))]

    def test_a_silent_install_a_students_day_an_upgrade_and_a_removal(self):
        msi, zip_file = self.packages("first", VERSION, self.PREPARED)
        again_msi, _ = self.packages("again", VERSION, self.PREPARED_AGAIN)
        later = newer_version(VERSION)
        later_msi, _ = self.packages("later", later, self.PREPARED_LATER)
        with zipfile.ZipFile(zip_file) as archive:
            self.assertEqual(archive.namelist(), ["Pravelo.exe"], "the zip is the program alone")
            self.assertEqual(archive.read("Pravelo.exe"), read_bytes(PRAVELO))
        self.user.make()

        # Installed for the whole machine, silently.
        self.msiexec("/i", windows_path(msi))
        installed = self.user.drive_c("Program Files", "Pravelo")
        self.assertEqual(read_bytes(os.path.join(installed, "Pravelo.exe")), read_bytes(PRAVELO))
        self.assertEqual(read_bytes(os.path.join(installed, "Quorvast.ini")), self.PREPARED)
        shortcuts = self.shortcuts()
        self.assertEqual(len(shortcuts), 1, "one Start menu shortcut")
        # The target as the link's local base path (in the ANSI code page) names it.
        self.assertIn(b"C:\\Program Files\\Pravelo\\Pravelo.exe\0", read_bytes(shortcuts[0]))
        # The teacher's shortcut beside it: the same program, with /collect among its arguments (UTF-16).
        collecting = self.shortcuts(COLLECT_SHORTCUT)
        self.assertEqual([os.path.dirname(p) for p in collecting], [os.path.dirname(shortcuts[0])],
                         "one teacher's shortcut beside the students' one")
        self.assertIn(b"C:\\Program Files\\Pravelo\\Pravelo.exe\0", read_bytes(collecting[0]))
        self.assertIn("/collect".encode("utf-16-le"), read_bytes(collecting[0]))
        self.assertNotIn("/collect".encode("utf-16-le"), read_bytes(shortcuts[0]))
        self.assertEqual(self.user.installed_products(), [("Pravelo", VERSION)])

        # A student, who may not write C:\Program Files: the prepared file seeds their own settings in
        # %APPDATA%, the backup goes to their pictures folder, and the page is printed.
        change_write_bits(self.user.drive_c("Program Files"), writable=False)
        own = self.program.settings_file()
        self.program.start()
        self.assertEqual(read_bytes(own), self.PREPARED)
        self.assertEqual(self.program.name_line(), "2年( )組( )番 氏名( )")
        self.program.move_to("B")
        # The spooler's PDF writer runs as the job's owner: for this user's job it must write the folder too.
        folder = ENV["PRAVELO_PDF_DIR"]
        self.addCleanup(os.chmod, folder, os.stat(folder).st_mode & 0o7777)
        os.chmod(folder, 0o1777)
        pdfs_before, seeded = pdfs(), self.program.modified()
        self.program.press(3)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
        backup = self.user.profile("Pictures", "Pravelo", "BACKUP")
        self.assertEqual(os.path.realpath(backup), os.path.join(self.user.home, "Pictures", "Pravelo", "BACKUP"))
        backups = os.listdir(backup)
        self.assertEqual(len(backups), 1, backups)
        self.assertRegex(backups[0], r"^\d{8}-\d{6}\.jpg$")
        want = self.turned_monitor("B", 270).save(os.path.join(self.work, "want.ppm"))
        self.assertGreater(psnr(os.path.join(backup, backups[0]), want), JPEG_PSNR)
        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        wait_until("the page from the spooler", lambda: any(
            pdfs_before.get(name) != modified and run(["pdfinfo", os.path.join(folder, name)]).returncode == 0
            for name, modified in pdfs().items()), 60)
        self.program.settings_written(seeded)
        self.assertEqual(self.program.settings(), ("2年( )組( )番 氏名( )", "270", "1"))
        self.assertEqual(sorted(os.listdir(installed)), ["Pravelo.exe", "Quorvast.ini"])

        # The mode chosen is there after a restart; the prepared file seeds nothing twice.
        self.program.choose("c")  # クリップボードコピーモード(&C)
        self.program.choose("x")  # Praveloを閉じる(&X)
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.program.start()
        self.program.move_to("B")
        box, pictures = self.press_for_clipboard(3)
        self.assert_bare(pictures["image/png"], "B", 270, "the press after the restart")
        self.program.close_box(box)
        self.program.choose("x")
        self.assertEqual(self.program.wait_for_exit(), 0)
        mine = read_bytes(own)
        self.assertEqual(stored(own), ("2年( )組( )番 氏名( )", "270", "3"))
        self.assertEqual(read_bytes(os.path.join(installed, "Quorvast.ini")), self.PREPARED)

        # A prepared file the administrator lets users write, in the folder they may not: used where it is and
        # rewritten in place; the user's own file is left alone.
        shared = os.path.join(installed, "Quorvast.ini")
        mode, identity = os.stat(shared).st_mode, os.stat(shared).st_ino
        os.chmod(shared, mode | 0o200)
        self.program.start()
        self.program.choose("f")  # ファイル保存モード(&F)
        self.program.choose("x")
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(stored(shared), ("2年( )組( )番 氏名( )", "270", "2"))
        self.assertEqual(os.stat(shared).st_ino, identity, "not rewritten in place")
        self.assertEqual(read_bytes(own), mine)
        os.chmod(shared, mode)

        # The administrator installs the package again with another prepared file, then a newer package: each
        # replaces the one installed, in place.
        change_write_bits(self.user.drive_c("Program Files"), writable=True)
        for what, package, version, prepared in (("the same version again", again_msi, VERSION, self.PREPARED_AGAIN),
                                                 ("a newer version", later_msi, later, self.PREPARED_LATER)):
            with self.subTest(what):
                self.msiexec("/i", windows_path(package))
                self.assertEqual(self.user.installed_products(), [("Pravelo", version)])
                self.assertEqual(read_bytes(os.path.join(installed, "Pravelo.exe")), read_bytes(PRAVELO))
                self.assertEqual(read_bytes(os.path.join(installed, "Quorvast.ini")), prepared)
                self.assertEqual((len(self.shortcuts()), len(self.shortcuts(COLLECT_SHORTCUT))), (1, 1))
                self.assertEqual(read_bytes(own), mine, "the upgrade touched a user's settings")

        # Removed: the program, its folder and its shortcut go; each user's settings and backups stay.
        self.msiexec("/x", windows_path(later_msi))
        self.assertEqual(self.user.installed_products(), [])
        self.assertFalse(os.path.exists(installed), "the program's folder is still there")
        self.assertEqual(self.shortcuts() + self.shortcuts(COLLECT_SHORTCUT), [])
        self.assertEqual(read_bytes(own), mine)
        self.assertEqual(os.listdir(backup), backups)


def make_certificates(folder):
    """What a school has: a CA (a public one in life) and a code-signing certificate it issued, with its key in a
    .pfx under a password; a timestamp server's certificate from the same CA; and another CA, which issued none
    of it. Returns the CA, the .pfx, its password and the other CA."""
    config = os.path.join(folder, "openssl.cnf")
    with open(config, "w") as f:
        f.write("[req]\ndistinguished_name = dn\n[dn]\n"
                "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
                "subjectKeyIdentifier = hash\n"
                "[signer]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = codeSigning\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
                "[stamper]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = critical, timeStamping\n"
                "[tsa]\ndefault_tsa = stamps\n"
                f"[stamps]\nserial = {os.path.join(folder, 'stamp-serial')}\nsigner_digest = sha256\n"
                "default_policy = 1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n")
    with open(os.path.join(folder, "stamp-serial"), "w") as f:
        f.write("01\n")
    path = lambda name: os.path.join(folder, name)
    for ca in ("ca", "other-ca"):
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "2", "-config", config,
             "-extensions", "ca", "-subj", f"/CN=Pravelo test {ca}", "-keyout", path(ca + ".key"),
             "-out", path(ca + ".pem"))
    for name, subject in (("signer", "/O=A school of the tests/CN=A school of the tests"),
                          ("stamper", "/CN=A timestamp server of the tests")):
        tool("openssl", "req", "-newkey", "rsa:2048", "-sha256", "-nodes", "-config", config, "-subj", subject,
             "-keyout", path(name + ".key"), "-out", path(name + ".csr"))
        tool("openssl", "x509", "-req", "-sha256", "-days", "2", "-in", path(name + ".csr"), "-CA", path("ca.pem"),
             "-CAkey", path("ca.key"), "-CAcreateserial", "-extfile", config, "-extensions", name,
             "-out", path(name + ".pem"))
    # Blanks and the shell's own characters: the password must reach osslsigncode as it is.
    password = "s3cret $HOME 'x' \"y\" & ;" + secrets.token_hex(4)
    tool("openssl", "pkcs12", "-export", "-inkey", path("signer.key"), "-in", path("signer.pem"),
         "-certfile", path("ca.pem"), "-passout", "pass:" + password, "-out", path("school.pfx"))
    return path("ca.pem"), path("school.pfx"), password, path("other-ca.pem")


class TimestampServer:
    """An RFC 3161 timestamp server on a port of this machine, answering with openssl ts (the certificates of
    make_certificates); stopped at the end."""

    def __init__(self, folder):
        path = lambda name: os.path.join(folder, name)

        class Stamper(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                with open(path("query.tsq"), "wb") as f:
                    f.write(self.rfile.read(int(self.headers["Content-Length"])))
                reply = run(["openssl", "ts", "-reply", "-config", path("openssl.cnf"), "-queryfile",
                             path("query.tsq"), "-inkey", path("stamper.key"), "-signer", path("stamper.pem"),
                             "-chain", path("ca.pem")])
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Stamper)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class SignedPackages(DesktopTest):
    """The packages signed with an administrator's certificate, as scripts/package-windows.sh signs them: the
    same scripts/windows/make-packages.sh, given the program this build made."""

    def setUp(self):
        super().setUp()
        for need in ("osslsigncode", "openssl", "wixl"):
            self.assertTrue(shutil.which(need), f"{need} is missing (apt-get install {need})")
        self.ca, self.pfx, self.password, self.other_ca = make_certificates(self.work)
        # Each osslsigncode the scripts start, with its arguments, as ps would show them.
        tools = self.program.path("tools")
        os.mkdir(tools)
        self.commands = self.program.path("commands.txt")
        with open(os.path.join(tools, "osslsigncode"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >>{shlex.quote(self.commands)}\n'
                    f'exec {shlex.quote(shutil.which("osslsigncode"))} "$@"\n')
        os.chmod(os.path.join(tools, "osslsigncode"), 0o755)
        self.path = tools + os.pathsep + os.environ["PATH"]
        self.stamper = TimestampServer(self.work)
        self.addCleanup(self.stamper.stop)

    def make_packages(self, out, **signing):
        env = dict(TOOL_ENV, PATH=self.path, PRAVELO_SIGN_PFX=self.pfx, PRAVELO_SIGN_PASSWORD=self.password,
                   PRAVELO_SIGN_TIMESTAMP_URL=self.stamper.url)
        env.update(signing)
        return subprocess.run(["bash", os.path.join(SCRIPTS, "windows", "make-packages.sh"), PRAVELO, VERSION, out],
                              env=env, capture_output=True, timeout=120)

    def verify(self, path, ca):
        """osslsigncode's answer on a file's signature against a CA (the timestamp's against the test's CA):
        (accepted, its report)."""
        result = run(["osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", self.ca, "-in", path], timeout=60)
        return result.returncode == 0, (result.stdout + result.stderr).decode(errors="replace")

    def msiexec(self, *arguments):
        # No Start menu entries on the machine running the tests.
        env = dict(ENV, WINEDLLOVERRIDES=ENV["WINEDLLOVERRIDES"] + ";winemenubuilder.exe=d")
        with open(self.program.path("msiexec.log"), "ab") as log:
            status = subprocess.run(["wine", "msiexec", *arguments, "/qn"], env=env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT, timeout=180).returncode
        self.assertEqual(status, 0, f"msiexec {' '.join(arguments)} failed (see {self.program.folder}/msiexec.log)")

    def test_both_packages_carry_the_schools_signature_and_the_msi_still_installs(self):
        self.assertTrue(VERSION, "PRAVELO_VERSION is missing")
        out = self.program.path("packages")
        made = self.make_packages(out)
        self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace"))
        msi, zip_file = made.stdout.decode().split()
        with zipfile.ZipFile(zip_file) as archive:
            self.assertEqual(archive.namelist(), ["Pravelo.exe"])
            signed_exe = archive.read("Pravelo.exe")
        exe = os.path.join(self.work, "Pravelo.exe")
        with open(exe, "wb") as f:
            f.write(signed_exe)
        self.assertNotEqual(signed_exe, read_bytes(PRAVELO), "the zip holds the program unsigned")

        for what, path in (("the program in the zip", exe), ("the MSI", msi)):
            with self.subTest(what):
                accepted, report = self.verify(path, self.ca)
                self.assertTrue(accepted, report)
                self.assertRegex(report, r"Message digest algorithm\s*: SHA256")
                self.assertIn("A school of the tests", report)
                self.assertIn("Timestamp Server Signature verification: ok", report)
                accepted, report = self.verify(path, self.other_ca)
                self.assertFalse(accepted, f"accepted against a CA that issued nothing of it:\n{report}")
        commands = read_bytes(self.commands).decode()
        self.assertIn("sign ", commands)
        self.assertNotIn(self.password, commands, "the password on a command line")
        self.assertNotIn(self.password.encode(), made.stdout + made.stderr)
        self.assertEqual(sorted(os.listdir(out)), sorted([os.path.basename(msi), os.path.basename(zip_file)]),
                         "a password file or a part left over")

        # A clear failure, and the good packages stay as they were.
        before = {name: read_bytes(os.path.join(out, name)) for name in os.listdir(out)}
        nothing_listens = TimestampServer(self.work)
        nothing_listens.stop()
        for what, signing, message in (
                ("a wrong password", dict(PRAVELO_SIGN_PASSWORD="not the password"),
                 f"Pravelo.exe was not signed with {self.pfx}"),
                ("no password", dict(PRAVELO_SIGN_PASSWORD=""), f"Pravelo.exe was not signed with {self.pfx}"),
                ("no certificate file", dict(PRAVELO_SIGN_PFX=self.pfx + ".gone"),
                 f"no certificate file to read at {self.pfx}.gone"),
                ("a timestamp server that does not answer", dict(PRAVELO_SIGN_TIMESTAMP_URL=nothing_listens.url),
                 f"Pravelo.exe was not signed with {self.pfx}")):
            with self.subTest(what):
                failed = self.make_packages(out, **signing)
                self.assertNotEqual(failed.returncode, 0)
                self.assertIn(message, failed.stderr.decode(errors="replace"))
                self.assertEqual({name: read_bytes(os.path.join(out, name)) for name in os.listdir(out)}, before)

        # The signed MSI installs, and what it installs is the signed program.
        self.msiexec("/i", windows_path(msi))
        self.addCleanup(self.msiexec, "/x", windows_path(msi))
        installed = os.path.join(ENV["WINEPREFIX"], "drive_c", "Program Files", "Pravelo", "Pravelo.exe")
        self.assertEqual(read_bytes(installed), signed_exe)


# MSAA roles, states and answers (oleacc.h, winerror.h).
ROLE_SYSTEM_CLIENT, ROLE_SYSTEM_MENUITEM, ROLE_SYSTEM_TEXT, ROLE_SYSTEM_PUSHBUTTON = 0x0A, 0x0C, 0x2A, 0x2B
STATE_SYSTEM_CHECKED, STATE_SYSTEM_FOCUSED, STATE_SYSTEM_INVISIBLE = 0x10, 0x04, 0x8000
E_NOTIMPL = "0x80004001"
# What the mouse buttons do, then the keys (the strip's design, core/capture/StripDesign.h).
CAPTURE_HINT = "左クリック:フォーム含めてキャプチャー、右クリック:フォーム隠してキャプチャー"
HINT_KEYS = ("Space/Enter=フォーム含めて", "Shift+Space/Shift+Enter=フォーム隠して", "Shift+F10")
NAME_LINE_NAME = "氏名欄"


class ScreenReader(DesktopTest):
    """What a screen reader is told of the strip, read through oleacc (AccessibleObjectFromWindow) by a program
    of the desktop's (tests/win32/AccessibleNames.cpp). Wine 8's oleacc has a proxy for edit fields but none for
    buttons or menus: where it serves a bare client object instead, the case says so and is skipped. Each case
    prints what it read."""

    def setUp(self):
        super().setUp()
        self.program.write("Quorvast.ini", ini(270, 3))
        self.program.start()
        self.program.move_to("A")

    def accessible(self, *options):
        """The objects the helper read: one dict per window's client object or element under it."""
        output = self.program.path(f"accessible_names-{secrets.token_hex(4)}.out")
        helper = self.program.helper(ACCESSIBLE_NAMES, list(options), output)
        try:
            status = helper.wait(60)
        except subprocess.TimeoutExpired:
            helper.kill()
            helper.wait(10)
            raise AssertionError(f"accessible_names did not end within 60 s (see {output})")
        with open(output, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.assertEqual(status, 0, f"accessible_names ended with {status}: {text}")
        objects = [json.loads(line) for line in text.splitlines() if line.startswith("{")]
        print(f"\n-- {self.id().split('.')[-1]} {' '.join(options)}", file=sys.stderr)
        for entry in objects:
            print(json.dumps(entry, ensure_ascii=False), file=sys.stderr)
        return objects

    @staticmethod
    def windows_of(objects, window_class):
        return [o for o in objects if o.get("class", "").lower() == window_class.lower() and "child" not in o]

    def button(self, objects):
        buttons = self.windows_of(objects, "Button")
        self.assertEqual(len(buttons), 1, "one button on the strip")
        return buttons[0]

    def skip_where_no_button_proxy(self, button):
        if button["role"] == ROLE_SYSTEM_CLIENT:
            self.skipTest("this oleacc has no proxy for buttons: it serves a nameless client object")

    def test_the_name_line_is_a_text_field_and_the_clock_field_is_hidden(self):
        objects = self.accessible()
        strip = self.windows_of(objects, "PraveloForm1")
        self.assertEqual(len(strip), 1)
        self.assertEqual(strip[0]["windowText"], "Pravelo V2.0")
        edits = self.windows_of(objects, "Edit")
        shown = [e for e in edits if not int(e["state"], 16) & STATE_SYSTEM_INVISIBLE]
        self.assertEqual(len(edits), 2)
        self.assertEqual(len(shown), 1, "a screen reader finds one text field: the name line")
        self.assertEqual(shown[0]["role"], ROLE_SYSTEM_TEXT)
        self.assertEqual(shown[0]["windowText"], DEFAULT_NAME)

    def test_the_button_is_a_push_button_named_by_its_caption(self):
        button = self.button(self.accessible())
        self.assertEqual(button["windowText"], "画面印刷")
        self.skip_where_no_button_proxy(button)
        self.assertEqual(button["role"], ROLE_SYSTEM_PUSHBUTTON)
        self.assertEqual(button["name"], "画面印刷")

    def test_the_hint_describes_the_button_with_its_keys(self):
        button = self.button(self.accessible())
        self.skip_where_no_button_proxy(button)
        self.assertTrue(button["description"].startswith(CAPTURE_HINT), button["description"])
        for keys in HINT_KEYS:
            self.assertIn(keys, button["description"])

    def test_the_name_line_is_named(self):
        edits = self.windows_of(self.accessible(), "Edit")
        edit = [e for e in edits if not int(e["state"], 16) & STATE_SYSTEM_INVISIBLE][0]
        if edit["name"] is None:
            self.skipTest("this oleacc serves no annotated name (Dynamic Annotation): the field has no label")
        self.assertEqual(edit["name"], NAME_LINE_NAME)

    def test_the_menus_mode_items_say_which_is_checked(self):
        before = root_windows()
        self.program.activate()
        self.program.click(BACKGROUND, 3)
        menu = wait_until("the strip's menu", lambda: root_windows() - before, 10)
        try:
            objects = self.accessible("--all")
        finally:
            self.program.key("Escape")
            wait_until("the menu closed", lambda: not (root_windows() & menu), 10)
        menus = self.windows_of(objects, "#32768")
        self.assertEqual(len(menus), 1, "the strip's menu is open")
        if menus[0].get("childCount") == 0:
            self.skipTest("this oleacc serves a menu window as a client object without items")
        items = {o["name"]: o for o in objects if "child" in o and o.get("role") == ROLE_SYSTEM_MENUITEM}
        checked = [name for name, item in items.items() if int(item["state"], 16) & STATE_SYSTEM_CHECKED]
        self.assertEqual(checked, ["回転角[270度]", "クリップボードコピーモード(&C)"])

    def test_the_buttons_default_action_is_a_capture_with_the_strip(self):
        pressed = self.accessible("--press")[-1]["pressed"]
        if pressed == E_NOTIMPL:
            self.skipTest("this oleacc does not carry out default actions (accDoDefaultAction: E_NOTIMPL)")
        self.assertEqual(pressed, "0x00000000")
        box, text = self.program.wait_for_box("the confirmation box")
        self.assertEqual(text, COPIED)
        self.program.close_box(box)


HANDED_IN = re.compile(r"^無記名_\d{8}-\d{6}(-\d+)?\.png$")


def handin_ini(folder):
    """File-save mode and a hand-in folder, in UTF-8 as a teacher's editor writes it."""
    return f"[modo]\r\noutModo=2\r\n[提出]\r\nフォルダ={folder}\r\n".encode()


def pictures_in(folder):
    try:
        return sorted(n for n in os.listdir(folder) if not n.startswith("."))
    except FileNotFoundError:
        return []


class HandIn(DesktopTest):
    """File-save mode with a hand-in folder: a drive letter and a UNC path of the prefix, each a symlink to a
    folder of the test's; the folder away is the symlink removed. The untouched template names the pictures."""
    short_folder = "hi"

    def outbox(self):
        # The program's folder takes files: the pictures wait beside it.
        return self.program.path("未提出")

    def press_for_box(self, what):
        self.program.press(3)
        return self.program.wait_for_box(what)

    def assert_handed_in(self, folder, text):
        names = pictures_in(folder)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], HANDED_IN)
        self.assertEqual(text, "提出しました。\n" + names[0])
        self.assert_bare(Picture.read(os.path.join(folder, names[0])), "B", 270, names[0])
        self.assertEqual(os.listdir(folder), names, "a temporary file was left")
        return names[0]

    def test_a_drive_letter_and_a_unc_path_take_the_picture_with_no_dialog(self):
        rows = (("a drive letter", "h:", "H:\\3-2"), ("a UNC path", "unc/srv/share", "\\\\srv\\share\\3-2"))
        for what, device, folder in rows:
            with self.subTest(what):
                share = os.path.join(self.work, device.replace("/", "-").rstrip(":"))
                os.makedirs(os.path.join(share, "3-2"))
                self.link(device, share)
                self.program.stop()
                self.program.write("Quorvast.ini", handin_ini(folder))
                self.program.start()
                self.program.move_to("B")
                box, text = self.press_for_box("the confirmation")
                self.assert_handed_in(os.path.join(share, "3-2"), text)
                self.assertTrue(self.program.shows_none(SAVE_DIALOG), "a save dialog opened")
                self.program.close_box(box)
                self.assertEqual(pictures_in(self.outbox()), [])

    def test_a_folder_away_keeps_the_picture_until_the_next_press_or_start(self):
        share = os.path.join(self.work, "h")
        os.makedirs(os.path.join(share, "3-2"))
        link = self.link("h:", share)
        handed = os.path.join(share, "3-2")
        self.program.write("Quorvast.ini", handin_ini("H:\\3-2"))
        self.program.start()
        self.program.move_to("B")
        for back_at in ("the next press", "the next start"):
            with self.subTest(back_at):
                os.remove(link)
                box, text = self.press_for_box("the message")
                kept = pictures_in(self.outbox())
                self.assertEqual(len(kept), 1, text)
                self.assertRegex(kept[0], HANDED_IN)
                # Wine's log cuts long texts: the start is read, the place is checked on the disk.
                self.assertTrue(text.startswith("提出先フォルダ H:\\3-2 に書き込めません。"), text)
                self.assert_bare(Picture.read(os.path.join(self.outbox(), kept[0])), "B", 270, "kept")
                self.program.close_box(box)
                self.assertTrue(self.program.running())
                os.symlink(share, link)
                before = set(pictures_in(handed))
                if back_at == "the next press":
                    box, text = self.press_for_box("the confirmation")
                    self.assertTrue(text.startswith("提出しました。\n"), text)
                    self.program.close_box(box)
                    new = set(pictures_in(handed)) - before
                    self.assertEqual(len(new), 2, new)
                else:
                    self.program.stop()
                    self.program.start()
                    wait_until("handed in after the start", lambda: not pictures_in(self.outbox()), 30)
                    new = set(pictures_in(handed)) - before
                    self.assertEqual(len(new), 1, new)
                    self.assertTrue(self.program.shows_none(BOX), "a message after a start that handed all in")
                self.assertIn(kept[0], new, "the waiting picture, under its name")
                for name in new:
                    self.assert_bare(Picture.read(os.path.join(handed, name)), "B", 270, name)
                self.assertEqual(pictures_in(self.outbox()), [])

    def test_the_longest_names_go_in_and_a_picture_an_earlier_version_kept_goes_at_the_start(self):
        share = os.path.join(self.work, "h")
        handed = os.path.join(share, "3-2")
        os.makedirs(handed)
        self.link("h:", share)
        long_line = "あ" * 200 + "😀" * 50 + "_長い名前"
        # What the earlier version kept and could not hand in: its note would have been too long.
        waiting = "あ" * 77 + "_20261218-044444.png"
        os.makedirs(self.outbox())
        with open(os.path.join(self.outbox(), waiting), "wb") as f:
            f.write(b"an earlier picture")
        self.program.write("Quorvast.ini", f"[氏名セクション]\r\n氏名文字={long_line}\r\n".encode() +
                           handin_ini("H:\\3-2"))
        self.program.start()
        self.program.move_to("B")
        wait_until("handed in after the start", lambda: not pictures_in(self.outbox()), 30)
        self.assertEqual(pictures_in(handed), [waiting])
        box, text = self.press_for_box("the confirmation")
        self.assertTrue(text.startswith("提出しました。\n"), text)
        new = [n for n in pictures_in(handed) if n != waiting]
        self.assertEqual(len(new), 1, pictures_in(handed))
        self.assertTrue(new[0].startswith("あ" * 70), new[0])
        self.assertRegex(new[0], r"_\d{8}-\d{6}\.png$")
        self.assertLessEqual(len(new[0].encode()), 255)
        self.assertLessEqual(len(new[0].encode("utf-16-le")) // 2, 255)
        self.assert_bare(Picture.read(os.path.join(handed, new[0])), "B", 270, new[0])
        self.assertEqual(sorted(os.listdir(handed)), sorted([waiting, new[0]]), "a temporary file was left")
        # The box's lock file stays, by design.
        self.assertEqual(os.listdir(self.outbox()), [".pravelo-delivery.lock"], "a note was left")
        self.program.close_box(box)

    def test_the_menu_item_opens_the_question_and_the_systems_folder_chooser(self):
        share = os.path.join(self.work, "chosen")
        os.makedirs(share)
        self.program.write("Quorvast.ini", ini(270, 2))
        self.program.start()
        self.program.choose("Up", "Up", "Return")  # 提出先フォルダ..., the item before 動作確認...
        question = self.program.wait_for_window(BOX, 20, "the question")
        self.program.keys_to(question, "Return")  # フォルダを選ぶ, the default
        chooser = self.program.wait_for_window(r"^提出先フォルダ$", 30, "the folder chooser")
        self.program.keys_to(chooser, "ctrl+a")
        tool("xdotool", "type", "--delay", "60", windows_path(share))
        self.program.key("Return")
        # Wine's chooser may first go into the folder typed: a second Return takes the folder shown.
        try:
            self.program.wait_gone(chooser, 5)
        except AssertionError:
            self.program.keys_to(chooser, "Return")
            self.program.wait_gone(chooser, 10)
        self.program.choose("x")
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(stored_values(self.program.settings_file()).get(("提出", "フォルダ")), windows_path(share))


def solid_png(width, height, rgb):
    """An 8-bit RGB PNG of one colour, as the hand-in writer's pictures are."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def folder_snapshot(folder):
    return {name: read_bytes(os.path.join(folder, name)) for name in os.listdir(folder)}


def page_colours(pdf, work, colours):
    """The name of each page's colour in `colours` (name: RGB), the one most of its saturated pixels are near,
    rendered small; None for a page with almost no saturated pixels (a cover)."""
    base = os.path.join(work, "page")
    tool("pdftoppm", "-r", "20", "-png", pdf, base, timeout=120)
    files = sorted((n for n in os.listdir(work) if re.fullmatch(r"page-\d+\.png", n)),
                   key=lambda n: int(n[5:-4]))
    found = []
    for name in files:
        page = Picture.read(os.path.join(work, name))
        buckets = {}
        for i in range(0, len(page.data), 3):
            r, g, b = page.data[i:i + 3]
            if max(r, g, b) - min(r, g, b) > 80:
                nearest = min(colours, key=lambda c: sum((x - y) ** 2 for x, y in zip(colours[c], (r, g, b))))
                buckets[nearest] = buckets.get(nearest, 0) + 1
        saturated = sum(buckets.values())
        found.append(max(buckets, key=buckets.get) if saturated > page.width * page.height // 100 else None)
    return found


class Collect(DesktopTest):
    """The teacher's side: Pravelo.exe /collect H:\\3-2, the hand-in folder behind a drive letter, the program on
    a stick (P:) so that its backups are beside it and the box's whole text fits Wine's log."""
    short_folder = "co"
    CLASS_LIST = ((1, "山田 太郎"), (2, "佐藤 花子"), (3, "鈴木 一郎"), (4, "高橋 次郎"), (5, "田中 三郎"))
    COLOURS = {"red": (220, 40, 40), "green": (40, 170, 70), "blue": (50, 70, 210), "yellow": (230, 190, 30),
               "magenta": (190, 50, 180)}
    # Later seats handed in earlier, and the unnamed one first of all: the job follows the seats.
    PICTURES = (("3年2組1番_山田_20270102-031000.png", "red"), ("3年2組2番_佐藤_20270102-030900.png", "green"),
                ("3年2組4番_高橋_20270102-030800.png", "blue"), ("3年2組5番_田中_20270102-030700.png", "yellow"),
                ("無記名_20270102-030405.png", "magenta"))
    BROKEN = "3年2組6番_x_20270102-030405.png"
    STOP_BUTTON = (308, 82)  # client point on 中止 of the 360x110 progress window at 96 dpi

    def setUp(self):
        super().setUp()
        self.link("p:", self.program.folder)
        share = os.path.join(self.work, "h")
        self.handed = os.path.join(share, "3-2")
        os.makedirs(self.handed)
        self.link("h:", share)

    def hand_ins(self, pictures):
        for name, data in pictures:
            with open(os.path.join(self.handed, name), "wb") as f:
                f.write(data)

    def class_of_five(self):
        """Seats 1, 2, 4 and 5 of a class of five handed in, seat 3 did not; an unnamed picture and a broken one."""
        listed = "番,氏名\r\n" + "".join(f"{seat},{name}\r\n" for seat, name in self.CLASS_LIST)
        self.hand_ins([("名簿.csv", listed.encode("cp932")), (self.BROKEN, b"not a picture, a text file\n")] +
                      [(name, solid_png(108, 192, self.COLOURS[colour])) for name, colour in self.PICTURES])

    def start(self):
        self.program.start_without_strip("/collect", "H:\\3-2", exe="P:\\Pravelo.exe")

    def is_progress(self, window):
        # The progress window stays on top, under a name of its own.
        return "_NET_WM_STATE_ABOVE" in run(["xprop", "-id", window, "_NET_WM_STATE"]).stdout.decode()

    def box(self, what):
        """The program's next message box, once its text is in Wine's log: the window named Pravelo that is not
        the progress window."""
        texts = wait_until(f"the text of {what} in Wine's log",
                           lambda: self.program.messages()[self.program.boxes_seen:], 30)
        self.program.boxes_seen += len(texts)
        self.assertEqual(len(texts), 1, f"{len(texts)} boxes at once: {texts}")
        box = wait_until(what, lambda: [w for w in self.program.windows(BOX) if not self.is_progress(w)], 20)
        return box[0], texts[0]

    def records(self):
        return pictures_in(self.program.path("BACKUP"))

    def test_the_folder_is_read_recorded_and_printed_in_seat_order_as_one_job(self):
        self.class_of_five()
        before = folder_snapshot(self.handed)
        pdfs_before, jobs_before = pdfs(), lpstat_jobs()
        self.start()
        box, text = self.box("the summary")
        records = self.records()
        self.assertEqual(len(records), 1, records)
        self.assertRegex(records[0], r"^回収_3-2_\d{8}-\d{6}\.csv$")
        self.assertEqual(text, "3年2組: 4人提出 (4枚)、未提出 1人: 3番 鈴木 一郎。無記名 1枚、読めないもの 1枚。"
                               f"印刷しますか?\n\n記録: P:\\BACKUP\\{records[0]}")
        self.program.close_box(box)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 30, "the print dialog")
        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        box, text = self.box("the end")
        self.assertEqual(text, "印刷しました。")
        self.program.close_box(box)
        self.assertEqual(self.program.wait_for_exit(), 0)

        pdf = printed_pdf(pdfs_before, jobs_before)
        self.assertRegex(tool("pdfinfo", pdf).decode(), r"Pages:\s+6\n", "a cover and five pictures")
        self.assertEqual(page_colours(pdf, self.work, self.COLOURS),
                         [None] + [colour for _, colour in self.PICTURES],
                         "the cover, the seats in order, then the unnamed picture")
        self.assertEqual(folder_snapshot(self.handed), before, "the hand-in folder was changed")

        data = read_bytes(self.program.path("BACKUP", records[0]))
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "the record has no UTF-8 BOM")
        # Only the class list's seats: seat 6's one picture is unreadable, which is no seat of the class.
        self.assertEqual(data[3:].decode().split("\r\n"), [
            "年,組,番,氏名,枚数,最終時刻,状況",
            "3,2,1,山田 太郎,1,2027/01/02 03:10:00,提出",
            "3,2,2,佐藤 花子,1,2027/01/02 03:09:00,提出",
            "3,2,3,鈴木 一郎,0,,未提出",
            "3,2,4,高橋 次郎,1,2027/01/02 03:08:00,提出",
            "3,2,5,田中 三郎,1,2027/01/02 03:07:00,提出",
            ""])
        self.assertEqual(stored_values(self.program.settings_file()).get(("回収", "フォルダ")), "H:\\3-2",
                         "the next collection does not open here")

    def test_a_cancel_before_the_job_prints_nothing(self):
        self.class_of_five()
        before = folder_snapshot(self.handed)
        rows = (("Escape on the summary", ("Escape",), None),
                ("the summary's Cancel button", ("Tab", "space"), None),
                ("Escape in the print dialog", ("Return",), ("Escape",)))
        for what, on_summary, on_dialog in rows:
            with self.subTest(what):
                self.program.stop()
                pdfs_before, jobs_before = pdfs(), lpstat_jobs()
                self.start()
                box, text = self.box("the summary")
                self.assertTrue(text.startswith("3年2組: 4人提出 (4枚)、未提出 1人: 3番 "), text)
                record = text.partition("\n\n記録: P:\\BACKUP\\")[2]
                self.assertTrue(record and os.path.isfile(self.program.path("BACKUP", record)),
                                f"the record is written whatever is chosen: {text}")
                self.program.keys_to(box, *on_summary)
                if on_dialog:
                    dialog = self.program.wait_for_window(PRINT_DIALOG, 30, "the print dialog")
                    self.program.keys_to(dialog, *on_dialog)
                self.assertEqual(self.program.wait_for_exit(), 0)
                # The job would have reached the spooler before the program ended.
                self.assertEqual(lpstat_jobs(), jobs_before, "a job reached the spooler")
                self.assertEqual(pdfs(), pdfs_before)
                self.assertEqual(self.program.messages()[self.program.boxes_seen:], [], "a box after the cancel")
                self.assertEqual(folder_snapshot(self.handed), before)

    def test_stop_while_printing_drops_the_job(self):
        self.program.write("Quorvast.ini", "[回収]\r\n面付け=1\r\n".encode("cp932"))
        picture = solid_png(108, 192, self.COLOURS["blue"])
        self.hand_ins([(f"3年2組{seat}番_x_20270102-030405.png", picture) for seat in range(1, 151)])
        pdfs_before, jobs_before = pdfs(), lpstat_jobs()
        self.start()
        box, text = self.box("the summary")
        self.assertTrue(text.startswith("3年2組: 150人提出 (150枚)。"), text)
        self.program.close_box(box)
        dialog = self.program.wait_for_window(PRINT_DIALOG, 30, "the print dialog")
        self.program.keys_to(dialog, "Return")
        self.program.wait_gone(dialog)
        progress = wait_until("the progress window", lambda: [
            w for w in self.program.windows(PROGRESS) if self.is_progress(w)], 30)[0]
        # Held still while the click is queued, so that the job cannot end before the program reads it.
        os.kill(self.program.process.pid, signal.SIGSTOP)
        try:
            x, y, width, _ = client_of(progress)
            scale = width / 360
            tool("xdotool", "mousemove", str(x + round(self.STOP_BUTTON[0] * scale)),
                 str(y + round(self.STOP_BUTTON[1] * scale)), "click", "1", "mousemove", *map(str, POINTER_AWAY))
        finally:
            os.kill(self.program.process.pid, signal.SIGCONT)
        box, text = self.box("the message after the stop")
        self.assertEqual(text, "回収の印刷を中止しました。何も印刷されていません。")
        self.program.close_box(box)
        self.assertEqual(self.program.wait_for_exit(), 0)
        self.assertEqual(lpstat_jobs(), jobs_before, "a job reached the spooler")
        self.assertEqual(pdfs(), pdfs_before)


def menu_downs_to(name):
    """How many Down keys choose the item of that published name in a menu opened by the keyboard: the design's
    items before it that are no separator, and one."""
    with open(os.path.join(os.path.dirname(SCRIPTS), "core", "capture", "StripDesign.h"), encoding="utf-8") as f:
        rows = re.findall(r'\{"(\w+)", "([^"]*)", \d+, (?:true|false), (?:true|false), MenuAction::', f.read())
    downs = 1
    for item, caption in rows:
        if item == name:
            return downs
        downs += bool(caption)
    raise AssertionError(f"no menu item {name} in the design")


class Keyboard(DesktopTest):
    """The strip by keyboard alone, no mouse: the strip is given the keyboard (as the window manager does when it
    opens) and the keys go to the control that has it, the button at first."""

    def start(self, mode, monitor="B"):
        self.program.stop()
        self.program.write("Quorvast.ini", ini(270, mode))
        self.program.start()
        self.program.move_to(monitor)
        self.program.activate()

    def test_keys_on_the_button_capture_with_and_without_the_strip(self):
        self.start(3)
        for keys, with_strip in (("space", True), ("shift+space", False), ("Return", True),
                                 ("shift+Return", False)):
            with self.subTest(keys):
                frame, strip = self.strip_on_screen() if with_strip else (None, None)
                self.program.key(keys)
                box, text = self.program.wait_for_box("the confirmation box")
                self.assertEqual(text, COPIED)
                path = os.path.join(self.work, "clipboard.png")
                with open(path, "wb") as f:
                    f.write(wait_until("image/png on the clipboard", lambda: clipboard("image/png"), 15))
                got = Picture.read(path)
                if with_strip:
                    self.assert_with_strip(got, "B", 270, frame, strip, keys)
                else:
                    self.assert_bare(got, "B", 270, keys)
                before = self.program.modified()
                self.program.close_box(box)
                self.program.settings_written(before)
                # The box gave the keyboard back to the strip, to the button.
                self.program.activate()

    def test_a_key_press_in_print_mode_backs_up_without_the_strip(self):
        self.start(1)
        self.program.key("shift+Return")
        dialog = self.program.wait_for_window(PRINT_DIALOG, 20, "the print dialog")
        backups = os.listdir(self.program.path("BACKUP"))
        self.assertEqual(len(backups), 1, backups)
        want = self.turned_monitor("B", 270).save(os.path.join(self.work, "want.ppm"))
        self.assertGreater(psnr(self.program.path("BACKUP", backups[0]), want), JPEG_PSNR,
                           "the backup is not monitor B turned by 270")
        self.program.keys_to(dialog, "Escape")
        self.program.wait_gone(dialog)
        self.program.settings_written()

    def test_tab_moves_between_the_button_and_the_name_line_and_a_press_keeps_the_keyboard(self):
        # Capture and rotate only: the settings write ends each press, with the name line as it was.
        self.start(0)
        name = DEFAULT_NAME
        for keys, typed in (("Tab End a shift+Tab space", "a"), ("Tab Tab shift+space", ""),
                            ("shift+Return", ""), ("Tab End b shift+Tab shift+space", "b")):
            with self.subTest(keys):
                name += typed
                before = self.program.modified()
                self.program.key(*keys.split())
                wait_until(f"the press after {keys}",
                           lambda: self.program.modified() != before and self.program.settings()[0] == name, 15)
                # The strip takes the keyboard back once shown again; the window manager hears of it a moment
                # later, and keys sent before then go elsewhere.
                wait_until(f"the strip active again after {keys}",
                           lambda: run(["xdotool", "getactivewindow"]).stdout.split() == [self.program.window.encode()],
                           10)

    def test_shift_f10_and_the_menu_key_open_the_menu_at_the_control(self):
        self.start(1, "A")
        x, y, _, _ = self.program.client()
        for focus, keys, control in (("", "shift+F10", (0, 2, 73, 25)), ("", "Menu", (0, 2, 73, 25)),
                                     ("Tab", "shift+F10", (75, 2, 420, 32)), ("Tab", "Menu", (75, 2, 420, 32))):
            with self.subTest(f"{focus} {keys}"):
                before = root_windows()
                if focus:
                    self.program.key(focus)
                self.program.key(keys)
                menu = wait_until("a menu", lambda: root_windows() - before, 10)
                mx, my, _, _ = client_of(sorted(menu)[0])
                cx, cy, cw, ch = control
                # Under the control, its left edge.
                self.assertLessEqual(abs(mx - (x + cx)), 4, f"menu at {mx},{my}")
                self.assertLessEqual(abs(my - (y + cy + ch)), 4, f"menu at {mx},{my}")
                self.program.key("Escape")
                wait_until("the menu closed", lambda: not (root_windows() & menu), 10)
                if focus:
                    self.program.key("shift+Tab")

    def test_the_about_window_closes_with_escape(self):
        self.start(1, "A")
        before = root_windows()
        self.program.key("shift+F10")
        menu = wait_until("the strip's menu", lambda: root_windows() - before, 10)
        self.program.key(*["Down"] * menu_downs_to("pmAbout"), "Return")
        wait_until("the menu closed", lambda: not (root_windows() & menu), 10)
        about = self.program.wait_for_window(r"^Form2$", 20, "the About window")
        self.program.keys_to(about, "Escape")
        self.program.wait_gone(about)
        self.assertTrue(self.program.running())


class SystemColours(DesktopTest):
    """The strip is painted in the system's window colour: changed by another program (as a high-contrast theme
    changes it), a strip started after it shows it, and on Windows a running strip follows at once."""

    def set_colour(self, element, rgb):
        """Sets it; the colour the element had."""
        output = self.program.path(f"sys_color-{secrets.token_hex(4)}.out")
        status = self.program.helper(SYS_COLOR, [str(element), rgb], output).wait(60)
        with open(output, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.assertEqual(status, 0, text)
        return re.search(r"was: ([0-9a-f]{6})", text).group(1)

    def background(self):
        x, y, _, _ = self.program.client()
        return self.grab((x + BACKGROUND[0], y + BACKGROUND[1], 1, 1)).data[:3]

    def test_the_strips_background_follows_the_window_colour(self):
        COLOR_WINDOW = 5
        new = "3366cc"
        self.program.write("Quorvast.ini", ini(270, 3))
        self.program.start()
        self.program.move_to("A")
        shown = self.background()
        was = self.set_colour(COLOR_WINDOW, new)
        self.addCleanup(self.set_colour, COLOR_WINDOW, was)
        self.assertEqual(shown, bytes.fromhex(was), "the strip was not in the window colour")
        try:
            wait_until("the running strip repainted", lambda: self.background() == bytes.fromhex(new), 5)
            followed = True
        except AssertionError:
            followed = False

        self.program.stop()
        self.program.start()
        self.program.move_to("A")
        wait_until("a new strip in the new colour", lambda: self.background() == bytes.fromhex(new), 10)
        if not followed:
            self.skipTest("this Wine tells a running program no system colour changed by another program (its "
                          "colours are read once per process); a strip started later shows the new one")

class SelfCheck(DesktopTest):
    """Pravelo.exe /check: no window, the report on standard output and in the file asked for, nothing of the
    user's changed, and the status a script can trust."""

    def check(self, *arguments, **environment):
        result = subprocess.run(["wine", "Pravelo.exe", *arguments], cwd=self.program.folder,
                                env=dict(ENV, **environment), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        return result

    @staticmethod
    def line(report, part):
        return next((line for line in report.splitlines() if re.match(rf"^(OK|注意|NG) +{part}:", line)), "")

    def test_slash_check_reports_each_part_and_changes_nothing(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        before = sorted(os.listdir(self.program.folder))
        result = self.check("/check", "report.txt")
        report = read_bytes(self.program.path("report.txt")).decode("utf-8")
        print("\n" + report, file=sys.stderr)
        self.assertEqual(result.returncode, 0, report)
        self.assertIn(report.encode(), result.stdout.replace(b"\r\n", b"\n"), "the same report on standard output")
        os.remove(self.program.path("report.txt"))
        self.assertEqual(sorted(os.listdir(self.program.folder)), before, "no probe left, no folder made")
        self.assertTrue(report.startswith("Pravelo 動作確認\n"))
        self.assertRegex(self.line(report, "設定ファイル"), r"^OK .*Quorvast\.ini \(Shift_JIS で読み込み、書き込み可\)$")
        self.assertIn("まだありません", self.line(report, "バックアップ"))
        self.assertRegex(self.line(report, "プリンター"), r"^OK .*既定のプリンター ")
        self.assertIn("2 台: ", self.line(report, "画面"))
        self.assertIn("1920x1080 (0,0) 拡大率 100%", self.line(report, "画面"))
        self.assertIn("1920x1080 (1920,200) 拡大率 100%", self.line(report, "画面"))
        self.assertRegex(self.line(report, "画面コピー"), r"1920x1080 を [0-9.]+ 秒でコピー、絵は空白ではありません")
        self.assertRegex(self.line(report, "プログラム"), r"Pravelo [0-9.]+、Windows [0-9.]+ \(Wine [^)]+\)、Windows$")
        self.assertEqual(self.program.windows() if self.program.process else [], [])

    def test_without_a_spooler_the_printer_is_a_caution_and_a_refusing_share_is_ng(self):
        # A file where the hand-in folder should be: no probe can be made in it.
        self.program.write("share", "not a folder")
        self.program.write("Quorvast.ini", f"[提出]\r\nフォルダ={windows_path(self.program.path('share'))}\r\n"
                           .encode("utf-8-sig"))
        result = self.check("--check", CUPS_SERVER=self.program.path("no-spooler.sock"))
        report = result.stdout.decode("utf-8").replace("\r\n", "\n")
        print("\n" + report, file=sys.stderr)
        self.assertTrue(self.line(report, "プリンター").startswith("注意 "), report)
        self.assertTrue(self.line(report, "提出先").startswith("NG "), report)
        self.assertEqual(result.returncode, 1)


class SingleStrip(DesktopTest):
    """One strip per user session: a second start ends at once and leaves the running strip the only one;
    the check runs beside it. The strip coming to the front is shown on Linux only: Wine 8 neither gives an
    X-minimised window back to ShowWindow nor hands the X focus over on SetForegroundWindow."""

    def test_a_second_start_ends_and_the_strip_stays_the_only_one(self):
        self.program.write("Quorvast.ini", ini(270, 1))
        strip = self.program.start()
        other = tempfile.mkdtemp(prefix="second-", dir=ENV["PRAVELO_DESKTOP_TESTS"])
        try:
            shutil.copy(PRAVELO, os.path.join(other, "Pravelo.exe"))
            second = subprocess.run(["wine", "Pravelo.exe"], cwd=other, env=ENV, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 0)
            self.assertEqual(self.program.windows(TITLE), [strip])
            self.assertFalse(os.path.exists(os.path.join(other, "Quorvast.ini")), "the second strip never ran")
            self.assertTrue(self.program.running())
            check = subprocess.run(["wine", "Pravelo.exe", "/check"], cwd=other, env=ENV,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            self.assertTrue(check.stdout.decode("utf-8").startswith("Pravelo 動作確認"), check.stdout)
            self.assertEqual(self.program.windows(TITLE), [strip])
        finally:
            shutil.rmtree(other, ignore_errors=True)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
