#!/usr/bin/python3
"""The real program on a headless sway desktop (scripts/wayland-session.sh), copying through the real portal.

    sway_chain_test.py SESSION_DIR PRAVELO VIRTUAL_POINTER_HOLDER [--platform wayland|xcb]

Presses the strip's button with `swaymsg seat seat0 cursor`, reads the picture from the clipboard
(wl-paste) and compares it with `grim -o` of the output: a left press with the strip, a right press without
it, at 270 and at 0, and after the strip was moved to the other output."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SESSION, PRAVELO, HOLDER = sys.argv[1:4]
# "wayland" forces Qt's Wayland plugin; without it the program chooses itself (XWayland when there is one).
PLATFORM = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--platform" else None
TITLE = "Pravelo V2.0"
BUTTON = (36, 14)  # centre of the capture button in the window


def session_env():
    env = {}
    with open(os.path.join(SESSION, "env")) as f:
        for line in f:
            if line.startswith("export "):
                for pair in line[len("export "):].split():
                    key, _, value = pair.partition("=")
                    env[key] = value
    return env


ENV = session_env()
UID, GID = int(ENV["TEST_UID"]), int(ENV["TEST_GID"])


def user_env(extra=None):
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": os.path.join(SESSION, "home"),
           "XDG_RUNTIME_DIR": ENV["XDG_RUNTIME_DIR"], "TMPDIR": os.path.join(SESSION, "tmp"),
           "LANG": "C.UTF-8", "XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland",
           "WAYLAND_DISPLAY": ENV["WAYLAND_DISPLAY"], "SWAYSOCK": ENV["SWAYSOCK"],
           "DBUS_SESSION_BUS_ADDRESS": ENV["DBUS_SESSION_BUS_ADDRESS"]}
    env.update(extra or {})
    return env


def as_user(args, extra=None, **kwargs):
    """A command of the session's user; keeps its PID (setpriv execs)."""
    return ["setpriv", f"--reuid={UID}", f"--regid={GID}", "--init-groups", "env", "-i"] + \
        [f"{k}={v}" for k, v in user_env(extra).items()] + list(args)


def run(args, **kwargs):
    return subprocess.run(as_user(args), check=True, capture_output=True, timeout=30, **kwargs)


def swaymsg(*args):
    return run(["swaymsg"] + list(args)).stdout


def wait_until(what, check, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {seconds} s")


def find_named(node, title):
    if node.get("name") == title and node.get("pid"):
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find_named(child, title)
        if found:
            return found
    return None


def window():
    return find_named(json.loads(swaymsg("-t", "get_tree")), TITLE)


def output_of(node_id):
    tree = json.loads(swaymsg("-t", "get_tree"))

    def walk(node, output):
        if node.get("type") == "output":
            output = node["name"]
        if node.get("id") == node_id:
            return output
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child, output)
            if found:
                return found
        return None

    return walk(tree, None)


def compare(a, b):
    """Number of differing pixels (ImageMagick), or -1 when the sizes differ."""
    sizes = subprocess.run(["identify", "-format", "%wx%h\n", a, b], check=True, capture_output=True,
                           text=True).stdout.split()
    if sizes[0] != sizes[1]:
        return -1
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


class SwayChain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="pravelo-sway-", dir=os.path.join(SESSION, "tmp"))
        os.chown(cls.work, UID, GID)
        cls.app = os.path.join(cls.work, "app")
        os.mkdir(cls.app)
        # The user may not be allowed into the build folder (a clone under /root).
        shutil.copy(PRAVELO, cls.app)
        shutil.copy(HOLDER, cls.work)
        os.chown(cls.app, UID, GID)
        cls.holder = subprocess.Popen(as_user([os.path.join(cls.work, os.path.basename(HOLDER))]),
                                      stdout=subprocess.PIPE, text=True)
        if cls.holder.stdout.readline().strip() != "ready":
            raise AssertionError("the virtual pointer holder did not come up")
        cls.program = None
        cls.passed = True

    def run(self, result=None):
        result = super().run(result)
        if result and not result.wasSuccessful():
            type(self).passed = False
        return result

    @classmethod
    def tearDownClass(cls):
        cls.stop_program()
        cls.holder.terminate()
        cls.holder.wait(10)
        if cls.passed:
            shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def stop_program(cls):
        if cls.program and cls.program.poll() is None:
            cls.program.terminate()
            try:
                cls.program.wait(10)
            except subprocess.TimeoutExpired:
                cls.program.kill()
                cls.program.wait(10)
        cls.program = None

    def start(self, angle, output="HEADLESS-2"):
        self.stop_program()
        ini = os.path.join(self.app, "Quorvast.ini")
        with open(ini, "w") as f:
            f.write(f"[rote]\nkaiten={angle}\n[modo]\noutModo=3\n")
        os.chown(ini, UID, GID)
        extra = {"QT_QPA_PLATFORM": PLATFORM} if PLATFORM else {"DISPLAY": ENV["DISPLAY"]}
        log = open(os.path.join(self.work, "program.log"), "a")
        type(self).program = subprocess.Popen(as_user([os.path.join(self.app, "Pravelo")], extra),
                                              stdout=log, stderr=log)
        node = wait_until("the strip's window", window)
        self.assertEqual(node["pid"], self.program.pid)
        self.assertEqual(node["shell"], "xdg_shell" if PLATFORM == "wayland" else "xwayland")
        self.move_to(output)
        return node

    def move_to(self, output):
        swaymsg(f'[title="^{TITLE}$"]', "move", "container", "to", "output", output)
        swaymsg(f'[title="^{TITLE}$"]', "focus")
        node = wait_until(f"the strip on {output}", lambda: output_of(window()["id"]) == output and window())
        return node

    def grim(self, output, name):
        """`grim -o` of the output once two copies in a row agree (a window that just left may still be
        repainting it)."""
        path = os.path.join(self.work, name)
        previous = os.path.join(self.work, "previous-" + name)
        run(["grim", "-o", output, previous])
        for _ in range(20):
            run(["grim", "-o", output, path])
            if compare(previous, path) == 0:
                return path
            os.replace(path, previous)
        raise AssertionError(f"{output} did not settle")

    def press(self, button):
        """Presses the capture button; returns the clipboard's PNG once the program has put a new one there."""
        node = window()
        x = node["rect"]["x"] + node["window_rect"]["x"] + BUTTON[0]
        y = node["rect"]["y"] + node["window_rect"]["y"] + BUTTON[1]
        path = os.path.join(self.work, "pasted.png")
        if os.path.exists(path):
            os.remove(path)
        run(["wl-copy", "--clear"])
        swaymsg("seat", "seat0", "cursor", "set", str(x), str(y))
        swaymsg("seat", "seat0", "cursor", "press", button)
        swaymsg("seat", "seat0", "cursor", "release", button)
        # Away from the strip, so that no tooltip shows up in later references.
        swaymsg("seat", "seat0", "cursor", "set", "5", "5")

        def pasted():
            result = subprocess.run(as_user(["wl-paste", "-t", "image/png"]), capture_output=True, timeout=10)
            return result.returncode == 0 and result.stdout.startswith(b"\x89PNG") and result.stdout

        try:
            data = wait_until("a picture on the clipboard", pasted, 30)
        except AssertionError:
            run(["grim", os.path.join(self.work, "failed-press.png")])
            raise
        with open(path, "wb") as f:
            f.write(data)
        # The program says it copied in a message box of its own; close it as a user would.
        wait_until("the message box", lambda: find_named(json.loads(swaymsg("-t", "get_tree")), "Pravelo"))
        swaymsg('[title="^Pravelo$"]', "kill")
        wait_until("the message box closed",
                   lambda: not find_named(json.loads(swaymsg("-t", "get_tree")), "Pravelo"))
        return path

    def strip_area(self, output):
        """The strip's rectangle relative to the output, for the with-strip comparison."""
        node = window()
        outputs = {o["name"]: o["rect"] for o in json.loads(swaymsg("-t", "get_outputs"))}
        r = node["rect"]
        return (r["x"] - outputs[output]["x"], r["y"] - outputs[output]["y"], r["width"], r["height"])

    def check(self, output, angle, button, reference):
        pasted = self.press(button)
        # Turned back, so the strip's rectangle can be masked in the output's own orientation.
        upright = os.path.join(self.work, f"upright-{angle}-{button}.png")
        subprocess.run(["convert", pasted, "-rotate", str((360 - angle) % 360), upright], check=True)
        size = subprocess.run(["identify", "-format", "%wx%h", pasted], check=True, capture_output=True,
                              text=True).stdout
        expected_size = subprocess.run(["identify", "-format", "%wx%h", reference], check=True,
                                       capture_output=True, text=True).stdout
        turned = "x".join(reversed(expected_size.split("x"))) if angle in (90, 270) else expected_size
        self.assertEqual(size, turned, f"{button} press at {angle} on {output}: not the output's turned size")
        if button == "button3":
            differing = compare(upright, reference)
            self.assertEqual(differing, 0, f"{button} press at {angle} on {output}: {differing} pixels differ; "
                                           f"kept in {self.work}")
            return
        # With the strip: exact around it; inside it the caret and the focus frame may have changed since the
        # reference was taken, so most of it must match.
        x, y, w, h = self.strip_area(output)
        masked = []
        for name, path in (("got", upright), ("want", reference)):
            out = os.path.join(self.work, f"masked-{name}.png")
            subprocess.run(["convert", path, "-fill", "black", "-draw",
                            f"rectangle {x},{y} {x + w - 1},{y + h - 1}", out], check=True)
            masked.append(out)
        differing = compare(*masked)
        self.assertEqual(differing, 0, f"{button} press at {angle} on {output}: {differing} pixels differ "
                                       f"around the strip; kept in {self.work}")
        crops = []
        for name, path in (("got", upright), ("want", reference)):
            out = os.path.join(self.work, f"strip-{name}.png")
            subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", out], check=True)
            crops.append(out)
        differing = compare(*crops)
        self.assertLess(differing, w * h // 10, f"{button} press at {angle} on {output}: the strip is not "
                                                f"in the picture; kept in {self.work}")

    def test_presses_copy_the_strips_output_with_and_without_the_strip(self):
        for angle in (270, 0):
            with self.subTest(angle=angle):
                self.stop_program()
                bare = self.grim("HEADLESS-2", f"bare-{angle}.png")
                self.start(angle, "HEADLESS-2")
                # With the strip: the output as it shows now, strip included.
                shown = self.grim("HEADLESS-2", f"shown-{angle}.png")
                self.assertNotEqual(compare(shown, bare), 0, "the strip is not on the output")
                self.check("HEADLESS-2", angle, "button1", shown)
                # Without the strip: the output as it was before the program started.
                self.check("HEADLESS-2", angle, "button3", bare)

    @unittest.skipIf(PLATFORM == "wayland", "Qt 6.4's Wayland plugin keeps the old screen when a window is shown "
                     "again on the output it left; the program runs through XWayland for this reason")
    def test_a_press_after_a_capture_without_the_strip_copies_the_strips_output(self):
        self.stop_program()
        bare = self.grim("HEADLESS-2", "bare-again.png")
        self.start(0, "HEADLESS-2")
        self.check("HEADLESS-2", 0, "button3", bare)
        self.move_to("HEADLESS-2")
        shown = self.grim("HEADLESS-2", "shown-again.png")
        self.check("HEADLESS-2", 0, "button1", shown)

    def test_moving_the_strip_changes_the_output_copied(self):
        self.start(0, "HEADLESS-2")
        bare_one = self.grim("HEADLESS-1", "bare-one.png")
        self.move_to("HEADLESS-1")
        bare_two = self.grim("HEADLESS-2", "bare-two.png")
        self.check("HEADLESS-1", 0, "button3", bare_one)
        self.move_to("HEADLESS-2")
        self.check("HEADLESS-2", 0, "button3", bare_two)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
