"""The desktop as a person (and a screen reader) meets it.

A `Desktop` is an Xvfb display with a window manager and an accessibility
bus. `Tovanel` is one
real `tovanel` process on it, with a throw-away profile. Everything the
journeys do goes through what a person or assistive technology has: the
accessibility tree (roles, names, states, positions, actions), real key and
pointer events (xdotool, through the XTEST extension) and screenshots.

Every wait is bounded and polls its condition; nothing sleeps for a fixed
time. A failed wait raises `Failure`, which carries the accessibility tree
of the window the step was looking at.

Needs /usr/bin/python3 with pyatspi, Xvfb, xdpyinfo, openbox, wmctrl,
xdotool, ImageMagick's import and compare, the accessibility bus launcher
and a D-Bus session bus (run under dbus-run-session).
"""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
POLL_SECONDS = 0.05

# Roles of the things a person reads or operates. Containers (frames,
# panels, fillers, scroll panes, menu bars, menus) are not among them: they
# need no name of their own.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "list item",
    "menu item", "check menu item", "text", "entry", "password text",
    "combo box", "slider", "spin button", "link", "tree item", "page tab",
    "scroll bar",
}
TEXT_ROLES = {"label", "heading", "static", "paragraph", "caption"}


class Failure(Exception):
    """A journey step that did not happen. `detail` says what was seen."""

    def __init__(self, message, detail=""):
        super().__init__(message)
        self.detail = detail


def wait_until(condition, timeout, what):
    """Polls `condition` until it returns something true; returns that.

    Accessibility objects can go away while they are being read (a render
    replaced them); such errors count as "not yet"."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # noqa: BLE001 - a vanished object is "not yet"
            if isinstance(error, Failure):
                raise
            last_error = error
        if time.monotonic() >= deadline:
            note = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{note}")
        time.sleep(POLL_SECONDS)


def run_quiet(args, env=None, timeout=10):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, check=False)


# --- The accessibility tree -------------------------------------------------

def atspi():
    import pyatspi  # noqa: PLC0415 - needs the display and bus set up first
    return pyatspi


def role(node):
    return node.getRoleName()


def is_showing(node):
    return node.getState().contains(atspi().STATE_SHOWING)


def has_state(node, state_name):
    return node.getState().contains(getattr(atspi(), "STATE_" + state_name.upper()))


def children(node):
    result = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            result.append(child)
    return result


def walk(node, showing_only=True):
    """Depth first, the node itself first."""
    stack = [node]
    while stack:
        current = stack.pop()
        if showing_only and current is not node and not is_showing(current):
            continue
        yield current
        stack.extend(reversed(children(current)))


def extents(node):
    pyatspi = atspi()
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def find_all(root, role_name=None, name=None, showing_only=True):
    found = []
    for node in walk(root, showing_only):
        if role_name is not None and role(node) != role_name:
            continue
        if name is not None:
            node_name = node.name or ""
            if isinstance(name, re.Pattern):
                if not name.search(node_name):
                    continue
            elif node_name != name:
                continue
        found.append(node)
    return found


def find_one(root, role_name=None, name=None):
    found = find_all(root, role_name, name)
    return found[0] if found else None


def text_of(node):
    """What a reader reads: an editable text's contents, else the name."""
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except NotImplementedError:
        return node.name or ""


def shown_texts(root):
    return [node.name for node in walk(root) if role(node) in TEXT_ROLES and node.name]


def describe(root, limit=400):
    """The tree under `root` as indented lines: role, name, states, box."""
    lines = []
    pyatspi = atspi()
    interesting = ("showing", "focused", "focusable", "enabled", "checked", "selected")

    def visit(node, depth):
        if len(lines) >= limit:
            return
        try:
            state_set = node.getState()
            marks = [s for s in interesting
                     if state_set.contains(getattr(pyatspi, "STATE_" + s.upper()))]
            try:
                box = extents(node)
            except Exception:  # noqa: BLE001 - not every node has a component
                box = None
            lines.append(f"{'  ' * depth}{role(node)} {node.name!r} [{' '.join(marks)}]"
                         f"{'' if box is None else ' %d,%d %dx%d' % box}")
            for child in children(node):
                visit(child, depth + 1)
        except Exception as error:  # noqa: BLE001 - the tree changed under us
            lines.append(f"{'  ' * depth}<gone: {error}>")

    visit(root, 0)
    if len(lines) >= limit:
        lines.append(f"... (cut at {limit} nodes)")
    return "\n".join(lines)


def press(node):
    """Presses a control through its accessibility action, as a screen
    reader does."""
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "toggle", "click", "activate"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    if not names:
        raise Failure(f"{role(node)} {node.name!r} offers no action")
    action.doAction(0)


# --- Input through X -------------------------------------------------------

class Keyboard:
    """Real key and pointer events through XTEST, to whatever has focus."""

    def __init__(self, env):
        self.env = env

    def xdotool(self, *args):
        result = run_quiet(["xdotool", *args], env=self.env)
        if result.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)} failed: {result.stderr.decode().strip()}")
        return result.stdout.decode()

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "8", "--", text)

    def click_at(self, x, y):
        # No --sync: it waits for the pointer to move, forever when it is
        # there already. The server handles the move before the click.
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def click(self, node):
        x, y, w, h = extents(node)
        if w <= 0 or h <= 0:
            raise Failure(f"{role(node)} {node.name!r} has no area to click")
        self.click_at(x + w // 2, y + h // 2)


def close_window(desktop, window):
    """Asks the window manager to close X window `window`, as its title
    bar's close button does (_NET_CLOSE_WINDOW)."""
    result = run_quiet(["wmctrl", "-i", "-c", hex(window)], env=desktop.env)
    if result.returncode != 0:
        raise Failure(f"the window manager did not take the close of {hex(window)}: "
                      f"{result.stderr.decode().strip()}")


# --- The display ------------------------------------------------------------

class Desktop:
    """An Xvfb display and an accessibility bus for the length of a run.

    Call `close` (or use it as a context manager) to stop everything it
    started, also after a failure."""

    # The Qt platform plugin the programs are started with; None leaves the
    # choice to the program (a display server of another kind overrides it).
    qt_platform = "xcb"

    def __init__(self, root, service_program, width=1600, height=1000):
        self.root = root
        # The service `tovanel` starts beside itself; ended by profile.
        self.service_program = service_program
        self.width = width
        self.height = height
        self.processes = []  # (Popen, own process group)
        self.env = dict(os.environ)
        self.runs = []
        try:
            self._start_display()
            self._start_window_manager()
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise
        self.keyboard = Keyboard(self.env)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_display(self):
        # A display number of our own: the X server's lock file claims it
        # atomically, and one that is taken makes the server exit at once.
        # Numbers from 20 up stay clear of the 99 and up that xvfb-run -a
        # takes.
        for number in range(20, 99):
            if (os.path.exists(f"/tmp/.X{number}-lock")
                    or os.path.exists(f"/tmp/.X11-unix/X{number}")):
                continue
            display = f":{number}"
            log = open(os.path.join(self.root, "xvfb.log"), "wb")
            server = self._spawn(["Xvfb", display, "-screen", "0",
                                  f"{self.width}x{self.height}x24", "-nolisten", "tcp",
                                  # a server that resets when its last client leaves
                                  # refuses the next one for a moment
                                  "-noreset"],
                                 stdout=log, stderr=log)
            log.close()

            def answered(server=server, display=display):
                if server.poll() is not None:
                    return "ended"
                return run_quiet(["xdpyinfo", "-display", display]).returncode == 0

            if wait_until(answered, 20, f"the X server on {display} to answer") == "ended":
                self.processes.remove(server)
                continue
            self.display = display
            self.env["DISPLAY"] = display
            self.env.pop("WAYLAND_DISPLAY", None)
            self.env.pop("XAUTHORITY", None)
            os.environ["DISPLAY"] = display
            return
        raise Failure("no free X display number between :20 and :98")

    def _start_window_manager(self):
        """A window manager, as on a person's desktop: windows get a frame
        with a close button, and activating a window goes through it. Only
        on an X display: a Wayland compositor manages its windows itself."""
        if "DISPLAY" not in self.env:
            return
        # Debian's own configuration, not the user's: an empty config home.
        env = dict(self.env, XDG_CONFIG_HOME=private_directory(self.root, "openbox-config"))
        log = open(os.path.join(self.root, "openbox.log"), "wb")
        self._spawn(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log)
        log.close()
        wait_until(lambda: run_quiet(["wmctrl", "-m"], env=self.env).returncode == 0, 20,
                   "the window manager to take the display")

    def _start_accessibility_bus(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            raise Failure("no D-Bus session bus: run under dbus-run-session")
        log = open(os.path.join(self.root, "at-spi.log"), "wb")
        self._spawn([AT_SPI_BUS_LAUNCHER, "--launch-immediately"], env=self.env,
                    stdout=log, stderr=log)
        log.close()
        wait_until(lambda: run_quiet(
            ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env).returncode == 0,
            20, "the accessibility bus")
        atspi()  # connects now that the bus answers

    def applications(self):
        return children(atspi().Registry.getDesktop(0))

    def screenshot(self, path, box=None):
        """The screen, or the part `box` (x, y, w, h) of it, as a PNG."""
        args = ["import", "-display", self.display, "-window", "root"]
        if box is not None:
            x, y, w, h = box
            x, y = max(0, x), max(0, y)
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        result = run_quiet(args + [path], env=self.env, timeout=30)
        if result.returncode != 0:
            raise Failure(f"screenshot failed: {result.stderr.decode().strip()}")
        return path

    def close(self):
        for run in list(self.runs):
            run.stop()
        for process in reversed(self.processes):
            stop_process_group(process)
        self.processes.clear()


def stop_process_group(process, patience=5):
    """SIGTERM to the process's own group, then SIGKILL; always collected."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(patience)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # whatever of the group is left
    except ProcessLookupError:
        pass
    try:
        process.wait(patience)
    except subprocess.TimeoutExpired:
        pass


# --- One tovanel ------------------------------------------------------------

def private_directory(parent, name):
    path = os.path.join(parent, name)
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


class Tovanel:
    """One started `tovanel` on a profile; `stop` ends it and the service it
    started for the profile."""

    def __init__(self, desktop, program, profile, network, arguments=(), extra_env=None,
                 log_name="tovanel"):
        self.desktop = desktop
        self.program = program
        self.profile = profile
        self.network = network
        env = {k: v for k, v in desktop.env.items()
               if not k.startswith("TOVANEL_") and not k.startswith("QT_")}
        env.update({
            "TOVANEL_PROFILE": profile,
            "TOVANEL_NETWORK": network,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "XDG_RUNTIME_DIR": private_directory(os.path.dirname(profile),
                                                 os.path.basename(profile) + "-runtime"),
        })
        if desktop.qt_platform:
            env["QT_QPA_PLATFORM"] = desktop.qt_platform
        env.update(extra_env or {})
        self.env = env
        self.log_path = os.path.join(os.path.dirname(profile), f"{log_name}.log")
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen([program, *arguments], env=env, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        self.started = time.monotonic()
        desktop.runs.append(self)

    @property
    def pid(self):
        return self.process.pid

    def application(self, timeout=30):
        """This process's node in the accessibility tree."""
        def found():
            if self.process.poll() is not None:
                raise Failure(f"tovanel ended with status {self.process.returncode}",
                              self.log_tail())
            # A GTK platform theme registers the process a second time, as
            # a GTK application without windows: ours is the one Qt names.
            for app in self.desktop.applications():
                try:
                    if app.get_process_id() == self.pid and app.name == "Tovanel":
                        return app
                except Exception:  # noqa: BLE001 - an application that just left
                    continue
            return None
        return wait_until(found, timeout, "tovanel on the accessibility bus")

    def windows(self):
        app = self.application()
        return [w for w in children(app) if is_showing(w)]

    def window(self, title, timeout=30):
        """The showing top-level window titled `title`."""
        def found():
            for w in self.windows():
                if w.name == title:
                    return w
            return None
        try:
            return wait_until(found, timeout, f"a window titled {title!r}")
        except Failure as failure:
            shown = []
            try:
                shown = [f"{role(w)} {w.name!r}" for w in self.windows()]
            except Exception:  # noqa: BLE001
                pass
            failure.detail = "windows: " + ", ".join(shown)
            raise

    def wait_window_gone(self, title, timeout=20):
        wait_until(lambda: all(w.name != title for w in self.windows()), timeout,
                   f"the window {title!r} to go away")

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"tovanel still runs after {timeout:g} s") from None

    def log_tail(self, lines=30):
        try:
            with open(self.log_path, "rb") as log:
                return "\n".join(log.read().decode(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""

    def service_log(self):
        path = self.profile.rstrip("/") + ".service.log"
        try:
            with open(path, "rb") as log:
                return log.read().decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        stop_process_group(self.process)
        stop_services(self.profile, self.desktop.service_program)
        if self in self.desktop.runs:
            self.desktop.runs.remove(self)


SERVICE_START = re.compile(r"starting for .* \(pid (\d+)\)")


def stop_services(profile, service_program):
    """Ends every service the log beside `profile` says was started, when
    that process still runs our service program for that profile."""
    path = profile.rstrip("/") + ".service.log"
    try:
        with open(path, "rb") as log:
            text = log.read().decode(errors="replace")
    except OSError:
        return
    for pid in {int(m.group(1)) for m in SERVICE_START.finditer(text)}:
        if not runs_for_profile(pid, service_program, profile):
            continue
        for sig, patience in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + patience
            while time.monotonic() < deadline and runs_for_profile(pid, service_program, profile):
                time.sleep(POLL_SECONDS)
            if not runs_for_profile(pid, service_program, profile):
                break


def runs_for_profile(pid, program, profile):
    try:
        if os.path.realpath(f"/proc/{pid}/exe") != os.path.realpath(program):
            return False
        with open(f"/proc/{pid}/environ", "rb") as environ:
            entries = environ.read().split(b"\0")
        with open(f"/proc/{pid}/stat", "rb") as stat:
            if stat.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                return False
    except OSError:
        return False
    return ("TOVANEL_PROFILE=" + profile).encode() in entries


# --- The service, for setting a scene up -----------------------------------

def service_call(profile, request, timeout=10):
    """One request to the profile's service: a 4-byte little-endian length
    and JSON, and the reply the same way. Returns the reply text."""
    import json  # noqa: PLC0415
    payload = json.dumps(request, separators=(",", ":")).encode()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(timeout)
        connection.connect(os.path.join(profile, "service.sock"))
        connection.sendall(struct.pack("<I", len(payload)) + payload)
        header = _receive(connection, 4)
        (length,) = struct.unpack("<I", header)
        if length > 4 * 1024 * 1024:
            raise Failure("service reply over 4 MiB")
        reply = json.loads(_receive(connection, length))
    if isinstance(reply, dict) and isinstance(reply.get("error"), str):
        raise Failure(f"service refused {request.get('op')}: {reply['error']}")
    return reply


def _receive(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise Failure("the service closed the connection")
        data += chunk
    return data


def compare_images(first, second, difference=None):
    """How many pixels differ between two PNGs of the same size (None when
    the sizes differ)."""
    args = ["compare", "-metric", "AE", first, second, difference or "null:"]
    result = run_quiet(args, timeout=60)
    text = result.stderr.decode().strip()
    if result.returncode == 2:
        return None
    try:
        return int(float(text.split()[0]))
    except (ValueError, IndexError):
        return None


def pixel_at(path, x, y):
    """The (red, green, blue) of one pixel of a PNG."""
    result = run_quiet(["convert", path, "-format", f"%[fx:round(255*p{{{x},{y}}}.r)] "
                        f"%[fx:round(255*p{{{x},{y}}}.g)] %[fx:round(255*p{{{x},{y}}}.b)]", "info:"],
                       timeout=30)
    if result.returncode != 0:
        raise Failure(f"reading a pixel failed: {result.stderr.decode().strip()}")
    return tuple(int(v) for v in result.stdout.decode().split())


def fresh_root(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
