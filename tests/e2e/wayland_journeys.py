#!/usr/bin/python3
"""The desktop's journeys on a Wayland compositor: the real `tovanel` as a
native Wayland client of a headless weston, driven only through the
accessibility tree (actions and editable text), since Wayland has no way
for one client to inject input into another.

    wayland_journeys.py --build <build dir> [--only name,name] [--keep]

The programs are started without QT_QPA_PLATFORM and without DISPLAY, so
they choose the platform themselves; every journey checks that they chose
Wayland. Screenshots of the whole output (weston's screenshooter) go to
<build>/screenshots/e2e-wayland/<journey>/.

Ends with the line "N passed, N failed" and exits non-zero on a failure.
"""

import argparse
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop as d  # noqa: E402
import journeys as j  # noqa: E402

PATIENCE = j.PATIENCE
JOURNEYS = []


def journey(name):
    def register(function):
        JOURNEYS.append((name, function))
        return function
    return register


class WaylandDesktop(d.Desktop):
    """A headless weston (pixman renderer) and an accessibility bus. The
    compositor places, sizes and focuses windows; there is no keyboard.
    `width` and `height` are the output's size in logical pixels, `scale`
    its scale factor."""

    qt_platform = None  # the program chooses

    def __init__(self, root, service_program, width=1600, height=1000, scale=1):
        self.scale = scale
        super().__init__(root, service_program, width, height)
        self.keyboard = None  # no input injection on Wayland

    def _start_display(self):
        # Its own runtime directory and socket name: nothing else's
        # compositor is met, and nothing of an X display is inherited.
        runtime = d.private_directory(self.root, "wayland-runtime")
        name = f"tovanel-e2e-{os.getpid()}"
        path = os.path.join(runtime, name)
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = runtime
        log = open(os.path.join(self.root, "weston.log"), "wb")
        # --debug lets the screenshooter client take the output.
        server = self._spawn(["weston", "--backend=headless-backend.so", "--use-pixman",
                              f"--socket={name}", f"--width={self.width}",
                              f"--height={self.height}", f"--scale={self.scale}",
                              "--idle-time=0", "--no-config",
                              "--debug"],
                             env=env, stdout=log, stderr=log)
        log.close()

        def answers():
            if server.poll() is not None:
                raise d.Failure(f"weston ended with status {server.returncode}",
                                self.weston_log())
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect(path)
                except OSError:
                    return False
            return True

        d.wait_until(answers, 20, "weston to listen")
        self.display = path
        # An absolute socket path: the programs run with runtime directories
        # of their own.
        self.env["WAYLAND_DISPLAY"] = path
        self.env["XDG_RUNTIME_DIR"] = runtime
        for name in ("DISPLAY", "XAUTHORITY"):
            self.env.pop(name, None)
            os.environ.pop(name, None)

    def weston_log(self, lines=30):
        try:
            with open(os.path.join(self.root, "weston.log"), "rb") as log:
                return "\n".join(log.read().decode(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""

    def screenshot(self, path, box=None):
        """The whole output as a PNG. Window positions are the compositor's
        and not known to clients, so `box` is not used."""
        del box
        with tempfile.TemporaryDirectory(dir=self.root) as shots:
            result = subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                                    check=False)
            taken = glob.glob(os.path.join(shots, "*.png"))
            if result.returncode != 0 or len(taken) != 1:
                raise d.Failure(f"screenshot failed: {result.stderr.decode().strip()}")
            shutil.move(taken[0], path)
        return path


# --- Checks and input through the accessibility tree ------------------------

def platform_plugins(pid):
    """The Qt platform plugins loaded into process `pid`."""
    with open(f"/proc/{pid}/maps", "rb") as maps:
        text = maps.read().decode(errors="replace")
    return set(re.findall(r"/platforms/(libq[\w-]+)\.so", text))


# A GNOME session on Wayland, where Qt left to itself would choose X11
# (through the compatibility server, which the DISPLAY here does not name:
# a program that chose X11 could not start).
GNOME_ON_WAYLAND = {
    "DISPLAY": ":9999",
    "XDG_SESSION_TYPE": "wayland",
    "XDG_CURRENT_DESKTOP": "GNOME",
}


def check_native_wayland(run):
    """The program chose Wayland itself: its environment names no platform,
    and the Wayland plugin is the one it loaded."""
    with open(f"/proc/{run.pid}/environ", "rb") as environ:
        names = {entry.split(b"=", 1)[0] for entry in environ.read().split(b"\0") if entry}
    if b"QT_QPA_PLATFORM" in names:
        raise d.Failure("tovanel was started with QT_QPA_PLATFORM set")
    plugins = platform_plugins(run.pid)
    if not any(p.startswith("libqwayland") for p in plugins) or "libqxcb" in plugins:
        raise d.Failure(f"tovanel runs on the platform plugins {sorted(plugins)}, not Wayland",
                        run.log_tail())


def set_text(window, name, text):
    """Puts `text` into the text field `name` through its editable text, as
    assistive technology does."""
    field = j.wait_control(window, "text", name)
    field.queryEditableText().setTextContents(text)
    d.wait_until(lambda: d.text_of(field) == text, 10, f"{text!r} in the field {name!r}")
    return field


def choose_menu_item(window, pattern):
    """Chooses the menu item of `window`'s menu bar whose name matches
    `pattern`; its menu need not be open."""
    def found():
        for node in d.find_all(window, "menu item", showing_only=False):
            if re.match(pattern, node.name or "") and d.has_state(node, "enabled"):
                return node
        return None
    d.press(d.wait_until(found, PATIENCE, f"the menu item {pattern!r}"))


def sign_in(run, window, address):
    """Signs in with the code the service wrote to its log, as a person
    reads it from their mail."""
    set_text(window, "Email address", address)
    d.press(j.wait_control(window, "push button", "Send code"))
    pattern = re.compile(r"sign-in code for " + re.escape(address) + r": (\d{8})")
    code = d.wait_until(lambda: (pattern.findall(run.service_log()) or [None])[-1], PATIENCE,
                        f"the sign-in code for {address} in the service log")
    set_text(window, "Email code", code)
    d.press(j.wait_control(window, "push button", "Sign in"))
    j.wait_control(window, "list item", "Account & recovery")


# --- Journeys ----------------------------------------------------------------

@journey("first-start")
def first_start(ctx):
    # The service is held back at its start, so that the window is seen
    # before it answers.
    hold = os.path.join(ctx.root, "hold-service")
    open(hold, "w").close()
    preload = os.path.join(ctx.build, "tests", "e2e_slow_service_start.so")
    run = ctx.start(extra_env=dict(GNOME_ON_WAYLAND, LD_PRELOAD=preload,
                                   TOVANEL_E2E_HOLD_SERVICE=hold))
    main = ctx.look(run.window("Sessions", PATIENCE))
    check_native_wayland(run)
    # The 1024 x 560 window is fitted to the smaller screen.
    _, _, width, height = d.extents(main)
    if width > ctx.desktop.width or height > ctx.desktop.height:
        raise d.Failure(f"the Sessions window is {width} x {height}, larger than the "
                        f"{ctx.desktop.width} x {ctx.desktop.height} screen")
    j.wait_title(main, "Tovanel")
    j.wait_text(main, "Opening Tovanel…")
    j.wait_text(main, "Loading sessions…")
    # Settled: the compositor fades its output in when it starts.
    ctx.settled_shot("opening", main)
    os.remove(hold)

    # A new user is offered sign-in first; "Back" leads to the welcome page.
    j.wait_title(main, "Account")
    d.press(j.wait_control(main, "push button", "Back"))
    j.wait_text(main, "Welcome to Tovanel")
    j.wait_title(main, "Open a session")
    for text in ("Shared TODO", "No saved sessions", "VOLUMES"):
        j.wait_text(main, text)
    j.wait_control(main, "push button", "Open example")
    j.wait_control(main, "push button", "Open invitation", enabled=False)
    ctx.settled_shot("welcome", main)

    # Quit from the menu ends the program. (Close Window acts on the active
    # window, and a compositor without a keyboard seat activates none.)
    choose_menu_item(main, r"^Quit Tovanel\b")
    status = run.wait_exit(10)
    if status != 0:
        raise d.Failure(f"tovanel ended with status {status} after Quit Tovanel", run.log_tail())


@journey("shared-todo")
def shared_todo(ctx):
    run = ctx.start()
    main = ctx.look(j.welcome(run))
    check_native_wayland(run)
    d.press(j.wait_control(main, "push button", "Open example"))
    j.wait_title(main, "Invitation")
    j.wait_text(main, "Sign in to join. Your invitation will stay here.")
    ctx.shot("invitation-sign-in")
    sign_in(run, main, "grace@example.com")
    j.wait_text(main, "Private data recovery")
    d.press(j.wait_control(main, "push button", "I’ve saved my recovery secret"))
    j.wait_text(main, "Ready to join.")
    ctx.shot("invitation-ready")
    d.press(j.wait_control(main, "push button", "Join session"))

    app = ctx.look(run.window("Shared TODO", PATIENCE))
    j.wait_text(app, re.compile(r"open, .* done"))
    task = "Water the plants"
    set_text(app, "New task", task)
    d.press(j.wait_control(app, "push button", "Add"))
    checkbox = j.wait_control(app, "check box", task)
    j.wait_text(app, re.compile(r"^1 open, 0 done"))
    ctx.settled_shot("task-added", app)
    d.press(checkbox)
    j.wait_text(app, re.compile(r"^0 open, 1 done"))
    ctx.shot("task-done")


@journey("link-forwarded")
def link_forwarded(ctx):
    # The running program is traced, so that the activation token handed
    # over by the second start can be seen reaching its window.
    traces = d.private_directory(ctx.root, "trace")
    run = ctx.start(extra_env={"TOVANEL_TRACE_DIR": traces})
    main = ctx.look(j.welcome(run))
    check_native_wayland(run)
    env = dict(run.env, XDG_ACTIVATION_TOKEN="e2e-activation-token")
    env.pop("TOVANEL_TRACE_DIR")
    later = subprocess.run([ctx.program, j.SKETCH_APP_LINK], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=PATIENCE, check=False)
    if later.returncode != 0:
        raise d.Failure(f"the second tovanel ended with status {later.returncode}",
                        later.stdout.decode(errors="replace"))
    j.wait_title(main, "Invitation")
    j.wait_text(main, "Join this session")
    if len(run.windows()) != 1:
        raise d.Failure("the forwarded link opened another window")
    ctx.shot("invitation")

    def token_used():
        for path in glob.glob(os.path.join(traces, "trace-*.jsonl")):
            with open(path, "rb") as trace:
                if b'"ui.window.activation_token"' in trace.read():
                    return True
        return False

    d.wait_until(token_used, PATIENCE, "the forwarded activation token in the trace")


# --- Running them ------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", action="store_true", help="keep the profiles")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    wanted = [n for n in options.only.split(",") if n]
    unknown = [n for n in wanted if n not in {name for name, _ in JOURNEYS}]
    if unknown:
        parser.error(f"no journey named {', '.join(unknown)}")
    shots_root = os.path.join(build, "screenshots", "e2e-wayland")
    os.makedirs(shots_root, exist_ok=True)
    work_root = d.fresh_root("tovanel-e2e-wayland-")
    passed = failed = 0
    started = time.monotonic()
    try:
        # A 1080p laptop panel at 200 %: smaller than the main window.
        with WaylandDesktop(work_root, os.path.join(build, "bin", "tovanel-service"),
                            width=960, height=540, scale=2) as desktop:
            for name, function in JOURNEYS:
                if wanted and name not in wanted:
                    continue
                ctx = j.Context(name, desktop, build, shots_root, work_root)
                begun = time.monotonic()
                print(f"wayland journey {name} ...", flush=True)
                try:
                    function(ctx)
                    ok = True
                except Exception as failure:  # noqa: BLE001 - reported, then the next one
                    ok = False
                    j.report_failure(ctx, failure)
                finally:
                    ctx.finish()
                seconds = time.monotonic() - begun
                print(f"wayland journey {name}: {'ok' if ok else 'FAILED'} ({seconds:.1f} s)",
                      flush=True)
                passed += ok
                failed += not ok
    finally:
        if not options.keep:
            d.remove_tree(work_root)
    print(f"wayland journeys took {time.monotonic() - started:.1f} s; "
          f"screenshots in {shots_root}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
