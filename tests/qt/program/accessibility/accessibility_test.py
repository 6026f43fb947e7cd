#!/usr/bin/python3
"""What a screen reader is told of the real Pravelo on the test X display, read through AT-SPI on buses of the
test's own (atspi_tree.py), and what a press through the button's action does.

    accessibility_test.py PRAVELO [TestClass ...]

Needs DISPLAY (scripts/with-servers.sh). The program runs in clipboard mode in a fresh folder, so a capture
shows itself by its confirmation box and the picture on the clipboard."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_tree  # noqa: E402

PRAVELO = sys.argv[1]
TITLE = r"^Pravelo V2\.0$"
BOX = r"^Pravelo$"  # the program's message boxes
CAPTION = "画面印刷"
# The button's tool tip (qt/ui/Unit1.cpp), which Qt hands to AT-SPI as its description: what the mouse buttons
# do, then the keys.
CAPTURE_HINT = "左クリック:フォーム含めてキャプチャー、右クリック:フォーム隠してキャプチャー"
HINT_KEYS = ("Space/Enter=フォーム含めて", "Shift+Space/Shift+Enter=フォーム隠して", "Shift+F10")
NAME_LINE = "氏名欄"
DEFAULT_NAME = "( )年( )組( )番 氏名( )"
COPIED = "画像をクリップボードにコピーしました"
BACKGROUND = (497, 20)  # client point right of the name line: the strip's own menu
POINTER_AWAY = (100, 1250)


def wait_until(what, check, seconds=15.0):
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds:g} s")
        time.sleep(0.1)


def tool(*args, timeout=30):
    result = subprocess.run(list(args), capture_output=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def clipboard_targets():
    result = subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], capture_output=True,
                            timeout=20)
    return result.stdout.decode().split() if result.returncode == 0 else []


class Strip(unittest.TestCase):
    """The strip started on buses of its own, its tree read once it shows."""

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.fail("needs the test X server (DISPLAY): scripts/with-servers.sh")
        self.folder = tempfile.mkdtemp(prefix="pravelo-a11y-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        shutil.copy(PRAVELO, os.path.join(self.folder, "Pravelo"))
        with open(os.path.join(self.folder, "Quorvast.ini"), "w") as f:
            f.write("[modo]\noutModo=3\n")
        self.buses = atspi_tree.PrivateAccessibilityBus().__enter__()
        self.addCleanup(self.buses.stop)
        self.reader = self.buses.reader_environment()
        self.log = open(os.path.join(self.folder, "program.log"), "wb")
        self.addCleanup(self.log.close)
        self.program = subprocess.Popen([os.path.join(self.folder, "Pravelo")], cwd=self.folder,
                                        env=self.buses.environment(dict(os.environ, QT_QPA_PLATFORM="xcb")),
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_program)
        self.window = self.wait_for_window(TITLE, "the strip")
        self.tree = atspi_tree.tree(self.reader, pid=self.program.pid, wait=15)

    def stop_program(self):
        if self.program.poll() is None:
            self.program.kill()
        self.program.wait(10)

    def windows(self, pattern):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid), "--name",
                                 pattern], capture_output=True, timeout=20)
        return result.stdout.decode().split()

    def wait_for_window(self, pattern, what, seconds=20):
        def shown():
            if self.program.poll() is not None:
                raise AssertionError(f"the program ended ({self.program.returncode}) while waiting for {what}")
            return self.windows(pattern)
        return wait_until(what, shown, seconds)[0]

    def client_point(self, point):
        info = tool("xwininfo", "-id", self.window).decode()
        field = lambda name: int(info.split(name + ":")[1].split()[0])
        return field("Absolute upper-left X") + point[0], field("Absolute upper-left Y") + point[1]

    def only(self, role, name=None):
        found = atspi_tree.find(self.tree, role, name)
        self.assertEqual(len(found), 1, f"one {role} named {name!r} in {self.tree}")
        return found[0]

    def frame(self):
        frames = self.tree["children"]
        self.assertEqual([f["name"] for f in frames], ["Pravelo V2.0"], "one window: the strip")
        return frames[0]


class StripTree(Strip):
    def test_the_button_is_named_by_its_caption_and_described_by_its_hint(self):
        self.assertEqual(self.tree["name"], "Pravelo")
        button = self.only("push button", CAPTION)
        self.assertIn(button, self.frame()["children"])
        self.assertTrue(button["description"].startswith(CAPTURE_HINT + "\n"), button["description"])
        for keys in HINT_KEYS:
            self.assertIn(keys, button["description"])
        self.assertIn("focusable", button["states"])
        self.assertIn("focused", button["states"], "the keyboard starts on the button")
        self.assertIn("Press", [action["name"] for action in button["actions"]])

    def test_the_name_line_is_an_editable_text_holding_the_name(self):
        lines = [n for n in atspi_tree.find(self.frame(), "text") if n.get("text") == DEFAULT_NAME]
        self.assertEqual(len(lines), 1)
        self.assertIn("editable", lines[0]["states"])
        self.assertIn("focusable", lines[0]["states"])

    def test_the_name_line_is_named_and_is_the_only_text(self):
        texts = atspi_tree.find(self.tree, "text")
        self.assertEqual(len(texts), 1, "the clock field outside the strip is not read out")
        self.assertEqual(texts[0]["name"], NAME_LINE)
        self.assertEqual(texts[0]["text"], DEFAULT_NAME)


class StripMenu(Strip):
    def menu_items(self):
        """The strip's menu as read when the focus enters it (a popup is no child of the application): opened
        on the strip's background, its first item chosen with Down, closed again."""
        with atspi_tree.FocusWatch(self.reader, ".*menu item", pid=self.program.pid) as watch:
            x, y = self.client_point(BACKGROUND)
            tool("xdotool", "mousemove", str(x), str(y), "click", "3", "mousemove", *map(str, POINTER_AWAY))
            wait_until("the strip's menu", lambda: set(self.windows(".*")) - {self.window}, 10)
            tool("xdotool", "key", "Down")
            menu = watch.parent()
        tool("xdotool", "key", "Escape")
        print("\n-- the strip's menu as read:", file=sys.stderr)
        for item in menu.get("children", []):
            print(f"{item['role']!r} {item['name']!r} {item['description']!r} {item['states']} "
                  f"{[a['name'] for a in item.get('actions', [])]}", file=sys.stderr)
        return menu

    def test_the_items_are_read_by_their_captions_and_the_chosen_angle_and_mode_as_checked(self):
        items = self.menu_items()["children"]
        # Qt reads a caption without its mnemonic's "&"; the underlined letter is the item's key.
        names = [item["name"] for item in items if item["role"] == "menu item"]
        self.assertEqual(names, ["回転角[0度]", "回転角[90度]", "回転角[180度]", "回転角[270度]", "印刷モード(P)",
                                 "ファイル保存モード(F)", "クリップボードコピーモード(C)", "About", "Praveloを閉じる(X)",
                                 "用紙に氏名と日時を印字", "提出先フォルダ...", "動作確認..."])
        checked = [item["name"] for item in items if "checked" in item["states"]]
        self.assertEqual(checked, ["回転角[270度]", "クリップボードコピーモード(C)"])

    def test_the_angle_and_mode_items_say_they_can_be_checked(self):
        items = {item["name"]: item for item in self.menu_items()["children"]}
        choices = ["回転角[0度]", "回転角[90度]", "回転角[180度]", "回転角[270度]", "印刷モード(P)",
                   "ファイル保存モード(F)", "クリップボードコピーモード(C)"]
        roles = {items[name]["role"] for name in choices}
        if roles == {"menu item"} and not any("checkable" in items[name]["states"] for name in choices):
            self.skipTest("this Qt hands AT-SPI neither a radio item's role nor a checkable state (Qt 6.4): only "
                          "the checked items say so")
        for name in choices:
            self.assertTrue(roles <= {"radio menu item", "check menu item"} or
                            "checkable" in items[name]["states"], name)


class ActionPress(Strip):
    def test_the_buttons_press_action_is_a_capture_with_the_strip(self):
        atspi_tree.do_action(self.reader, "push button", CAPTION, "Press", pid=self.program.pid)
        self.wait_for_window(BOX, "the confirmation box")
        self.assertIn("image/png", wait_until("a picture on the clipboard", clipboard_targets, 10))


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:], exit=False).result
    # ctest counts a run whose cases were all skipped as skipped (SKIP_RETURN_CODE).
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
