#!/usr/bin/python3
"""The real program on a headless sway desktop (scripts/wayland-session.sh), copying through the real portal.

    sway_chain_test.py SESSION_DIR PRAVELO VIRTUAL_POINTER_HOLDER --compare PICTURE_COMPARE [--platform wayland|xcb]
                       [--layout scale1|mixed] [--copy portal] [--angles 270,0]

Places the outputs (scripts/wayland-session.sh layout: "mixed" is HEADLESS-1 at scale 1 beside HEADLESS-2 at
scale 2), presses the strip's button with `swaymsg seat seat0 cursor`, reads the picture from the clipboard
(wl-paste) and compares it with `grim -o` of the output: a left press with the strip, a right press without
it, at 270 and at 0, on each output in turn, so the strip moves between outputs of different scales.
`--copy portal` keeps the program on the desktop portal (PRAVELO_SCREEN_COPY); the way the program copies is
read from its diagnostics and printed."""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = argparse.ArgumentParser()
ARGS.add_argument("session")
ARGS.add_argument("pravelo")
ARGS.add_argument("holder")
ARGS.add_argument("--compare", required=True, help="the picture_compare helper")
# "wayland" forces Qt's Wayland plugin; without it the program chooses itself (XWayland when there is one).
ARGS.add_argument("--platform")
ARGS.add_argument("--layout", default="scale1", choices=("scale1", "mixed"))
ARGS.add_argument("--copy", choices=("portal",))
ARGS.add_argument("--angles", default="270,0")
OPTIONS = ARGS.parse_args()
SESSION, PRAVELO, HOLDER, PLATFORM = OPTIONS.session, OPTIONS.pravelo, OPTIONS.holder, OPTIONS.platform
SESSION_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                              "wayland-session.sh")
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


def compare(got, want, turn=0, mask=None):
    """picture_compare's verdict: sizes, pixels differing outside and inside the mask, mean difference."""
    args = [OPTIONS.compare, got, want, "--turn", str(turn)]
    if mask:
        args += ["--mask", ",".join(str(v) for v in mask)]
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True, timeout=60).stdout)


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def outputs():
    return {o["name"]: o for o in json.loads(swaymsg("-t", "get_outputs"))}


class SwayChain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["bash", SESSION_SCRIPT, "layout", SESSION, OPTIONS.layout], check=True, timeout=60)
        cls.scales = {name: o["scale"] for name, o in outputs().items()}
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
        cls.copy_way = None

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
        if cls.copy_way:
            print(f"\nlayout {OPTIONS.layout}, scales {cls.scales}: the program copied through {cls.copy_way}",
                  flush=True)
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
        extra["QT_LOGGING_RULES"] = "pravelo.screencopy.info=true"
        if OPTIONS.copy:
            extra["PRAVELO_SCREEN_COPY"] = OPTIONS.copy
        log_path = os.path.join(self.work, f"program-{angle}.log")
        with open(log_path, "w") as log:
            type(self).program = subprocess.Popen(as_user([os.path.join(self.app, "Pravelo")], extra),
                                                  stdout=log, stderr=log)
        node = wait_until("the strip's window", window)
        self.assertEqual(node["pid"], self.program.pid)
        self.assertEqual(node["shell"], "xdg_shell" if PLATFORM == "wayland" else "xwayland")
        way = wait_until("the program's word on how it copies", lambda: self.copy_way_in(log_path))
        type(self).copy_way = way
        expected = "desktop portal" if OPTIONS.copy == "portal" else "wlr-screencopy"
        self.assertIn(expected, way)
        self.move_to(output)
        return node

    @staticmethod
    def copy_way_in(log_path):
        with open(log_path, errors="replace") as f:
            for line in f:
                if "screen copy:" in line:
                    return line.split("screen copy:", 1)[1].strip()
        return None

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
            # grim writes the same pixels to the same bytes.
            if same_file(previous, path):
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
        """The strip's rectangle in the output's own pixels, for the with-strip comparison."""
        node = window()
        place = outputs()[output]
        scale = place["scale"]
        r = node["rect"]
        return tuple(int(round(v * scale)) for v in (r["x"] - place["rect"]["x"], r["y"] - place["rect"]["y"],
                                                     r["width"], r["height"]))

    def exact(self, output):
        """Whether the program's way gives the output's exact pixels: the direct copy always; the portal's
        picture of the whole layout, at its largest scale, only for the outputs at that scale."""
        return OPTIONS.copy != "portal" or self.scales[output] == max(self.scales.values())

    def check(self, output, angle, button, reference):
        pasted = os.path.join(self.work, f"pasted-{output}-{angle}-{button}.png")
        os.replace(self.press(button), pasted)
        what = f"{button} press at {angle} on {output} (scale {self.scales[output]:g})"
        # With the strip, its rectangle is masked: the caret and the focus frame may have changed since the
        # reference was taken.
        mask = self.strip_area(output) if button == "button1" else None
        verdict = compare(pasted, reference, angle, mask)
        want = verdict["want"]
        turned = "x".join(reversed(want.split("x"))) if angle in (90, 270) else want
        self.assertEqual(verdict["got"], turned, f"{what}: not the output's turned size in pixels")
        if not self.exact(output):
            # The portal's picture holds this output scaled up by the compositor; said so in docs/wayland.md.
            print(f"\n{what}: through the portal, mean difference {verdict['mean']:.1f} of 255 from grim -o "
                  f"(not exact at this scale)", flush=True)
            return
        self.assertEqual(verdict["outside"], 0, f"{what}: {verdict['outside']} pixels differ"
                         f"{' around the strip' if mask else ''}; kept in {self.work}")
        if mask:
            self.assertLess(verdict["inside"], mask[2] * mask[3] // 10,
                            f"{what}: the strip is not in the picture; kept in {self.work}")

    def test_presses_on_each_output_copy_it_with_and_without_the_strip(self):
        for angle in (int(a) for a in OPTIONS.angles.split(",")):
            self.start(angle, "HEADLESS-2")
            # From the scale 2 output to the scale 1 one and back.
            for here, there in (("HEADLESS-1", "HEADLESS-2"), ("HEADLESS-2", "HEADLESS-1")):
                with self.subTest(angle=angle, output=here):
                    self.move_to(there)
                    bare = self.grim(here, f"bare-{here}-{angle}.png")
                    self.move_to(here)
                    # With the strip: the output as it shows now, strip included.
                    shown = self.grim(here, f"shown-{here}-{angle}.png")
                    self.assertNotEqual(compare(shown, bare)["outside"], 0, "the strip is not on the output")
                    self.check(here, angle, "button1", shown)
                    # Without the strip: the output as it was before the strip came.
                    self.check(here, angle, "button3", bare)

    @unittest.skipIf(PLATFORM == "wayland", "Qt 6.4's Wayland plugin keeps the old screen when a window is shown "
                     "again on the output it left; the program runs through XWayland for this reason")
    def test_a_press_after_a_capture_without_the_strip_copies_the_strips_output(self):
        self.start(0, "HEADLESS-1")
        bare = self.grim("HEADLESS-2", "bare-again.png")
        self.move_to("HEADLESS-2")
        self.check("HEADLESS-2", 0, "button3", bare)
        self.move_to("HEADLESS-2")
        shown = self.grim("HEADLESS-2", "shown-again.png")
        self.check("HEADLESS-2", 0, "button1", shown)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
