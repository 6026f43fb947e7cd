#!/usr/bin/python3
"""What a screen reader on Linux is told about a program: its AT-SPI tree, read with pyatspi, on a session bus
and an AT-SPI bus of the caller's own (never the desktop's).

As a module: `PrivateAccessibilityBus` starts the two buses and gives the environment a program needs to
speak to them; `tree()` and `do_action()` run this file as a command on those buses (pyatspi binds to its
buses when it is imported, and caches what it read, so each reading is a process of its own).

As a command (on the buses of the environment; `run` makes its own):
    atspi_tree.py tree (--pid PID | --app NAME) [--wait SECONDS]
        the application's tree as JSON: per node role, name, description, states, actions, text, children
    atspi_tree.py action (--pid PID | --app NAME) --role ROLE --name NAME --action ACTION
        performs the action (by its name, such as "Press") on the first node with that role and name
    atspi_tree.py focused (--pid PID | --app NAME) --role ROLE [--wait SECONDS]
        says "listening", then waits for a node whose role matches ROLE (a regular expression) to take the focus, and prints the tree of its
        parent as JSON: how a popup menu is read, for an application lists no popup among its children
    atspi_tree.py run -- COMMAND...
        runs COMMAND with its own buses (for a look by hand), and stops them afterwards; the AT-SPI bus's
        address is in AT_SPI_BUS_ADDRESS_FOR_READERS, for `AT_SPI_BUS_ADDRESS=... atspi_tree.py tree`
"""
import argparse
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PYTHON = "/usr/bin/python3"  # the one with pyatspi; another python3 on PATH may lack it


def descendants(pid):
    """The processes started by pid and by those, deepest last."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


def stop_processes(pids, seconds=5.0):
    """TERM to each, KILL to those still there after `seconds`."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + seconds
    for pid in pids:
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class PrivateAccessibilityBus:
    """A session bus (dbus-daemon) and an AT-SPI bus (at-spi-bus-launcher, which starts the bus and, on demand,
    the registry) of the caller's own; stopped by process id when left."""

    def __init__(self):
        self.processes = []
        self.session_address = None
        self.atspi_address = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        # --nofork: the daemon is the child, so its PID is known without a pid file.
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(daemon)
        ready, _, _ = select.select([daemon.stdout], [], [], 10)
        if not ready:
            raise RuntimeError("dbus-daemon gave no address within 10 s")
        self.session_address = daemon.stdout.readline().decode().strip()
        if not self.session_address:
            raise RuntimeError(f"dbus-daemon ended (status {daemon.poll()})")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.session_address)
        launcher = subprocess.Popen([LAUNCHER, "--launch-immediately", "--a11y=1"], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.processes.append(launcher)
        deadline = time.monotonic() + 15
        while True:
            answer = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    env=env, capture_output=True, timeout=10)
            address = answer.stdout.decode().strip()
            if answer.returncode == 0 and address:
                self.atspi_address = address
                return
            if launcher.poll() is not None:
                raise RuntimeError(f"at-spi-bus-launcher ended (status {launcher.returncode})")
            if time.monotonic() > deadline:
                raise RuntimeError("the AT-SPI bus gave no address within 15 s")
            time.sleep(0.1)

    def stop(self):
        # The registry the AT-SPI bus started on demand is no child of ours: it is found on that bus.
        registry = self.registry_pid()
        if registry:
            stop_processes([registry])
        # The launcher's bus, then the launcher, then the session bus.
        for process in reversed(self.processes):
            stop_processes(list(reversed(descendants(process.pid))) + [process.pid])
            process.wait(10)
            if process.stdout:
                process.stdout.close()
        self.processes = []

    def registry_pid(self):
        if not self.atspi_address:
            return None
        answer = subprocess.run(["dbus-send", f"--bus={self.atspi_address}", "--print-reply=literal",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                 "string:org.a11y.atspi.Registry"], capture_output=True, timeout=10)
        words = answer.stdout.split()
        return int(words[-1]) if answer.returncode == 0 and words and words[-1].isdigit() else None

    def environment(self, base=None):
        """The environment of a program on these buses, with Qt's bridge to AT-SPI on. Qt asks the session bus
        for the AT-SPI bus: given AT_SPI_BUS_ADDRESS, Qt 6.4 connects to that bus but never registers there."""
        env = dict(os.environ if base is None else base)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.update(DBUS_SESSION_BUS_ADDRESS=self.session_address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1")
        return env

    def reader_environment(self, base=None):
        """The environment of a reader (this file as a command). The AT-SPI bus's address is given outright:
        the launcher also leaves it on the X root window, where one of an earlier run could be found first."""
        return dict(self.environment(base), AT_SPI_BUS_ADDRESS=self.atspi_address)


def _command(env, *args, timeout=60):
    result = subprocess.run([PYTHON, os.path.abspath(__file__), *args], env=env, capture_output=True,
                            timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"atspi_tree.py {' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout.decode()


def _which(pid, app):
    return ["--pid", str(pid)] if pid is not None else ["--app", app]


def tree(env, pid=None, app=None, wait=10.0):
    """The application's tree (see `node`), read on the buses of env."""
    return json.loads(_command(env, "tree", *_which(pid, app), "--wait", str(wait)))


def do_action(env, role, name, action, pid=None, app=None):
    _command(env, "action", *_which(pid, app), "--role", role, "--name", name, "--action", action)


class FocusWatch:
    """The `focused` command running beside the caller: start it, make the focus move, then `parent()`."""

    def __init__(self, env, role, pid=None, app=None, wait=15.0):
        self.wait = wait
        self.process = subprocess.Popen([PYTHON, os.path.abspath(__file__), "focused", *_which(pid, app), "--role",
                                         role, "--wait", str(wait)], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        if not ready or self.process.stdout.readline().strip() != b"listening":
            self.process.kill()
            raise AssertionError(f"atspi_tree.py focused did not start: {self.process.stderr.read().decode()}")

    def parent(self):
        """The tree of the focused node's parent."""
        out, err = self.process.communicate(timeout=self.wait + 30)
        if self.process.returncode != 0:
            raise AssertionError(f"atspi_tree.py focused: {err.decode(errors='replace').strip()}")
        return json.loads(out)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        self.process.stdout.close()
        self.process.stderr.close()


def find(node, role=None, name=None):
    """Every node of a tree (as tree() gives it) with that role and name, in document order."""
    found = []
    if (role is None or node["role"] == role) and (name is None or node["name"] == name):
        found.append(node)
    for child in node.get("children", []):
        found += find(child, role, name)
    return found


# What follows runs in the process of the command, on the buses of its environment.

def node(accessible, depth=0):
    """One node and those under it, as plain values."""
    import pyatspi

    entry = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": sorted(pyatspi.StateType(s).value_nick if hasattr(pyatspi.StateType(s), "value_nick")
                         else str(pyatspi.StateType(s))[len("STATE_"):].lower().replace("_", "-")
                         for s in accessible.getState().getStates()),
    }
    try:
        actions = accessible.queryAction()
        entry["actions"] = [{"name": actions.getName(i), "description": actions.getDescription(i),
                             "keys": actions.getKeyBinding(i)} for i in range(actions.nActions)]
    except NotImplementedError:
        pass
    try:
        entry["text"] = accessible.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    try:
        x, y, w, h = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["extents"] = [x, y, w, h]
    except NotImplementedError:
        pass
    if depth < 30:
        entry["children"] = [node(child, depth + 1) for child in accessible if child is not None]
    return entry


def application(pid, app, wait):
    """The application's accessible once it shows a window with something in it."""
    import pyatspi

    deadline = time.monotonic() + wait
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for candidate in desktop:
            if candidate is None:
                continue
            try:
                if (candidate.get_process_id() == pid if pid is not None else candidate.name == app) and \
                        any(window is not None and window.childCount for window in candidate):
                    return candidate
            except Exception:  # an application that went away while being looked at
                continue
        if time.monotonic() > deadline:
            names = [f"{c.name} (pid {c.get_process_id()})" for c in desktop if c is not None]
            raise SystemExit(f"no application {'pid ' + str(pid) if pid is not None else app} with a window "
                             f"on the AT-SPI bus within {wait:g} s; there: {names}")
        time.sleep(0.2)


def first(accessible, role, name):
    if accessible.getRoleName() == role and (accessible.name or "") == name:
        return accessible
    for child in accessible:
        if child is not None:
            found = first(child, role, name)
            if found is not None:
                return found
    return None


def watch_focus(pid, app, role, wait):
    import pyatspi
    from gi.repository import GLib

    found = {}

    def event(e):
        source = e.source
        try:
            if not e.detail1 or not re.fullmatch(role, source.getRoleName()):
                return
            owner = source.get_application()
            if (owner.get_process_id() != pid) if pid is not None else (owner.name != app):
                return
            found["tree"] = node(source.parent)
        except Exception as problem:  # gone before it was read
            found["error"] = str(problem)
            return
        pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(event, "object:state-changed:focused")
    GLib.timeout_add(int(wait * 1000), pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()
    if "tree" not in found:
        raise SystemExit(f"no {role} took the focus within {wait:g} s {found.get('error', '')}")
    json.dump(found["tree"], sys.stdout, ensure_ascii=False, indent=1)
    print()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for command in ("tree", "action", "focused"):
        sub = commands.add_parser(command)
        which = sub.add_mutually_exclusive_group(required=True)
        which.add_argument("--pid", type=int)
        which.add_argument("--app")
        sub.add_argument("--wait", type=float, default=10.0)
        if command in ("action", "focused"):
            sub.add_argument("--role", required=True)
        if command == "action":
            sub.add_argument("--name", required=True)
            sub.add_argument("--action", required=True)
    run = commands.add_parser("run")
    run.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()

    if args.command == "run":
        program = args.program[1:] if args.program[:1] == ["--"] else args.program
        with PrivateAccessibilityBus() as buses:
            # Programs under it read AT_SPI_BUS_ADDRESS_FOR_READERS to read the tree (see environment()).
            env = dict(buses.environment(), AT_SPI_BUS_ADDRESS_FOR_READERS=buses.atspi_address)
            return subprocess.run(program, env=env).returncode

    if args.command == "focused":
        return watch_focus(args.pid, args.app, args.role, args.wait)
    app = application(args.pid, args.app, args.wait)
    if args.command == "tree":
        json.dump(node(app), sys.stdout, ensure_ascii=False, indent=1)
        print()
        return 0
    target = first(app, args.role, args.name)
    if target is None:
        raise SystemExit(f"no {args.role} named {args.name!r}")
    actions = target.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if args.action not in names:
        raise SystemExit(f"the {args.role} {args.name!r} has no action {args.action!r}, only {names}")
    if not actions.doAction(names.index(args.action)):
        raise SystemExit(f"{args.action} on the {args.role} {args.name!r} was refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
