#!/usr/bin/python3
"""The desktop's journeys, run as a person runs them: the real `tovanel` on
an X display, driven through the accessibility tree and real key events.

    journeys.py --build <build dir> [--only name,name] [--keep]

Each journey gets fresh profiles and a fresh network directory, and a
screenshot per step in <build>/screenshots/e2e/<journey>/. A failed journey
prints what it waited for, the accessibility tree of the window it was
looking at and where its last screenshot is. Every process a journey
started is ended when it finishes, whatever happened.

Ends with the line "N passed, N failed" and exits non-zero on a failure.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop as d  # noqa: E402

TODO_LINK = "https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs"
SKETCH_LINK = "https://tovanel.app/s#Sk3tchPadDemo7wBnRc5Lq"
SKETCH_APP_LINK = "tovanel:session:Sk3tchPadDemo7wBnRc5Lq"

# Only guards against a hang; nothing depends on how long a step takes.
PATIENCE = 30

JOURNEYS = []


def journey(name):
    def register(function):
        JOURNEYS.append((name, function))
        return function
    return register


class Context:
    """What one journey has: the desktop, its own directories and the
    screenshots it takes."""

    def __init__(self, name, desktop, build, shots_root, work_root):
        self.name = name
        self.desktop = desktop
        self.build = build
        self.shots = os.path.join(shots_root, name)
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.root = os.path.join(work_root, name)
        os.makedirs(self.root)
        self.network = d.private_directory(self.root, "network")
        self.step = 0
        self.looking_at = None
        self.last_shot = None
        self.runs = []

    @property
    def program(self):
        return os.path.join(self.build, "bin", "tovanel")

    def profile(self, name="profile"):
        return os.path.join(self.root, name)

    def start(self, profile=None, arguments=(), extra_env=None, log_name="tovanel"):
        run = d.Tovanel(self.desktop, self.program, profile or self.profile(), self.network,
                        arguments, extra_env, log_name)
        self.runs.append(run)
        return run

    def look(self, window):
        """The window this step is about: its tree is printed on failure."""
        self.looking_at = window
        return window

    def shot(self, label, window=None):
        """A screenshot of `window` (else the one looked at, else the
        screen) named after the step."""
        self.step += 1
        window = window or self.looking_at
        box = None
        if window is not None:
            try:
                box = d.extents(window)
            except Exception:  # noqa: BLE001 - a window that just went away
                box = None
        safe = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")
        path = os.path.join(self.shots, f"{self.step:02d}-{safe}.png")
        self.last_shot = self.desktop.screenshot(path, box)
        return path

    def settled_shot(self, label, window, timeout=10):
        """A screenshot once the window stopped changing: two shots in a row
        alike (layout and first paints may still be under way)."""
        path = self.shot(label, window)
        def same_again():
            again = self.desktop.screenshot(path + ".again.png", d.extents(window))
            alike = d.compare_images(path, again) == 0
            os.replace(again, path)
            return alike
        d.wait_until(same_again, timeout, f"the window to settle for {label}")
        return path

    def finish(self):
        for run in self.runs:
            run.stop()


# --- Reading the window ------------------------------------------------------

def wait_text(window, text, timeout=PATIENCE):
    """A heading or text line reading `text` (a string or a pattern)."""
    def found():
        for node in d.walk(window):
            if d.role(node) in d.TEXT_ROLES:
                name = node.name or ""
                if (text.search(name) if isinstance(text, re.Pattern) else name == text):
                    return node
        return None
    return d.wait_until(found, timeout, f"the text {text!r}")


def wait_control(window, role_name, name, timeout=PATIENCE, enabled=True):
    def found():
        for node in d.find_all(window, role_name, name):
            if not enabled or d.has_state(node, "enabled"):
                return node
        return None
    return d.wait_until(found, timeout, f"the {role_name} {name!r}")


def wait_no_text(window, text, timeout=PATIENCE):
    d.wait_until(lambda: not any(n.name == text for n in d.walk(window)
                                 if d.role(n) in d.TEXT_ROLES),
                 timeout, f"the text {text!r} to go away")


def main_title(window):
    """The main content's title (the large text above the body)."""
    return wait_text(window, re.compile(r"^(Tovanel|Account|Volume access|Invitation|Log|"
                                        r"Open a session)$"))


def wait_title(window, title, timeout=PATIENCE):
    return wait_text(window, title, timeout)


def focused(window):
    for node in d.walk(window):
        if d.has_state(node, "focused") and d.role(node) != "frame":
            return node
    return None


def wait_focus(window, predicate, what, timeout=10):
    def found():
        node = focused(window)
        return node if node is not None and predicate(node) else None
    return d.wait_until(found, timeout, what)


def join_examples(profile, links):
    """Keeps the example sessions on the profile's device, as an earlier
    visit would have; the service must be running."""
    for link in links:
        refused = []

        def joined(link=link):
            try:
                return d.service_call(profile, {"op": "join", "invitation": link})
            except d.Failure as failure:  # not ready yet, or busy: asked again
                refused[:] = [str(failure)]
                return None

        try:
            d.wait_until(joined, PATIENCE, f"the service to join {link}")
        except d.Failure as failure:
            failure.detail = refused[0] if refused else ""
            raise


def welcome(run):
    """The welcome page of a fresh start. A new user is offered sign-in
    first: the account panel opens by itself, and "Back" leaves it."""
    main = run.window("Sessions", PATIENCE)
    wait_title(main, "Account")
    d.press(wait_control(main, "push button", "Back"))
    wait_text(main, "Welcome to Tovanel")
    return main


# --- Journeys ----------------------------------------------------------------

@journey("first-start")
def first_start(ctx):
    # The service is held back at its start, as on a slow machine, so that
    # the window can be seen before it answers.
    hold = os.path.join(ctx.root, "hold-service")
    open(hold, "w").close()
    preload = os.path.join(ctx.build, "tests", "e2e_slow_service_start.so")
    run = ctx.start(extra_env={"LD_PRELOAD": preload, "TOVANEL_E2E_HOLD_SERVICE": hold})
    main = ctx.look(run.window("Sessions", PATIENCE))
    wait_title(main, "Tovanel")
    wait_text(main, "Opening Tovanel…")
    wait_text(main, "Your account and sessions have not been loaded.")
    wait_text(main, "Loading sessions…")
    ctx.shot("opening")
    os.remove(hold)

    # A new user is offered sign-in first; "Back" leads to the welcome page.
    wait_title(main, "Account")
    account = wait_control(main, "list item", "Sign in & recovery")
    if not d.has_state(account, "selected"):
        raise d.Failure("the sidebar's Sign in & recovery is not selected with the account panel open")
    ctx.shot("sign-in-offered")
    d.press(wait_control(main, "push button", "Back"))
    wait_text(main, "Welcome to Tovanel")
    wait_title(main, "Open a session")
    for text in ("Try a shared example, open a session link, or reopen one of your sessions.",
                 "Shared TODO", "No saved sessions", "VOLUMES"):
        wait_text(main, text)
    for name in ("Open example", "Source (GitHub access required)"):
        wait_control(main, "push button", name)
    for name in ("Open invitation", "Sign in & recovery"):
        wait_control(main, "list item", name)
    # The link field's button waits for a link.
    wait_control(main, "push button", "Open invitation", enabled=False)
    if d.has_state(d.find_one(main, "push button", "Open invitation"), "enabled"):
        raise d.Failure("Open invitation is enabled while the link field is empty")
    ctx.shot("welcome")

    # Closing the only window quits the program.
    focus(ctx, run, "Sessions")
    ctx.desktop.keyboard.key("ctrl+w")
    status = run.wait_exit(10)
    if status != 0:
        raise d.Failure(f"tovanel ended with status {status} after its window closed",
                        run.log_tail())


def x_window(ctx, run, title):
    """The X window of `run` titled `title`."""
    def found():
        result = d.run_quiet(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(run.pid),
                              "--name", "^" + re.escape(title) + "$"], env=ctx.desktop.env)
        ids = result.stdout.decode().split()
        return int(ids[0]) if ids else None
    return d.wait_until(found, 10, f"the X window {title!r}")


def focus(ctx, run, title):
    """Brings `run`'s window `title` to the front through the window
    manager, as a click on it or Alt+Tab does."""
    window = x_window(ctx, run, title)
    ctx.desktop.keyboard.xdotool("windowactivate", "--sync", str(window))
    return window


@journey("link-forwarded")
def link_forwarded(ctx):
    run = ctx.start()
    main = ctx.look(welcome(run))
    # A second start with a link hands it to the running program and ends.
    later = subprocess.run([ctx.program, SKETCH_APP_LINK], env=run.env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=PATIENCE,
                           check=False)
    if later.returncode != 0:
        raise d.Failure(f"the second tovanel ended with status {later.returncode}",
                        later.stdout.decode(errors="replace"))
    wait_title(main, "Invitation")
    wait_text(main, "Join this session")
    wait_text(main, "Sign in to join. Your invitation will stay here.")
    if len(run.windows()) != 1:
        raise d.Failure("the forwarded link opened another window")
    ctx.shot("invitation")


def session_rows(window, names, timeout=PATIENCE):
    """The sidebar's session rows named `names`, in list order."""
    def found():
        rows = {n.name: n for n in d.find_all(window, "list item") if n.name in names}
        return [rows[name] for name in names] if len(rows) == len(names) else None
    return d.wait_until(found, timeout, f"session rows {names}")


def node_key(node):
    return (d.role(node), node.name, d.extents(node))


def reading_order(window, sidebar_width):
    """The window's enabled controls that take keyboard focus, in the order
    a person reads them: the sidebar from top to bottom, then the content
    line by line, left to right within a line."""
    left = d.extents(window)[0]
    controls = [n for n in d.walk(window)
                if d.role(n) in d.CONTROL_ROLES and d.role(n) != "menu item"
                and d.has_state(n, "focusable") and d.has_state(n, "enabled")]
    sidebar = [n for n in controls if d.extents(n)[0] < left + sidebar_width]
    content = [n for n in controls if d.extents(n)[0] >= left + sidebar_width]
    sidebar.sort(key=lambda n: d.extents(n)[1])
    lines = []
    for node in sorted(content, key=lambda n: d.extents(n)[1] + d.extents(n)[3] / 2):
        x, y, w, h = d.extents(node)
        middle = y + h / 2
        if lines and lines[-1][0] <= middle <= lines[-1][1]:
            lines[-1][2].append(node)
        else:
            lines.append([y, y + h, [node]])
    ordered = sidebar[:]
    for _, _, line in lines:
        ordered.extend(sorted(line, key=lambda n: d.extents(n)[0]))
    return ordered


def tab_to(ctx, window, predicate, what, presses=30):
    """Presses Tab until the focused control satisfies `predicate`."""
    for _ in range(presses):
        node = focused(window)
        if node is not None and predicate(node):
            return node
        before = node_key(node) if node is not None else None
        ctx.desktop.keyboard.key("Tab")
        wait_focus(window, lambda n, before=before: node_key(n) != before, "focus to move on Tab")
    raise d.Failure(f"Tab never reached {what}")


@journey("keyboard-only")
def keyboard_only(ctx):
    run = ctx.start()
    main = ctx.look(welcome(run))
    focus(ctx, run, "Sessions")
    keys = ctx.desktop.keyboard

    # Enter on a button presses it.
    tab_to(ctx, main, lambda n: n.name == "Open example", "Open example")
    keys.key("Return")
    wait_title(main, "Invitation")
    wait_text(main, "Join this session")
    ctx.shot("enter-opens-example")

    # Space on the sidebar's Open invitation goes home, where the keyboard
    # lands in the link field: typing a link and Enter open its invitation.
    tab_to(ctx, main, lambda n: d.role(n) == "list item" and n.name == "Open invitation",
           "the sidebar's Open invitation")
    keys.key("space")
    wait_text(main, "Welcome to Tovanel")
    field = wait_focus(main, lambda n: d.role(n) == "text", "focus in the session-link field")
    keys.type(SKETCH_LINK)
    d.wait_until(lambda: d.text_of(field) == SKETCH_LINK, 10, "the typed link in the field")
    wait_control(main, "push button", "Open invitation")  # enabled by the text
    ctx.shot("typed-link")
    keys.key("Return")
    wait_title(main, "Invitation")
    wait_text(main, "Join this session")
    ctx.shot("link-invitation")

    # With saved sessions: Tab visits every control once, in reading
    # order, and comes round.
    tab_to(ctx, main, lambda n: d.role(n) == "list item" and n.name == "Open invitation",
           "the sidebar's Open invitation")
    keys.key("Return")
    wait_text(main, "Welcome to Tovanel")
    join_examples(run.profile, [TODO_LINK, SKETCH_LINK])
    session_rows(main, ["Shared TODO", "Sketch Pad"])
    # A status that lists the Sketch Pad's invitation before its join shows
    # that invitation again (how soon depends on the machine): the sidebar's
    # Open invitation leads home once more.
    if main_title(main).name != "Open a session":
        tab_to(ctx, main, lambda n: d.role(n) == "list item" and n.name == "Open invitation",
               "the sidebar's Open invitation")
        keys.key("Return")
    wait_text(main, "Welcome to Tovanel")
    wait_title(main, "Open a session")
    expected = [node_key(n) for n in reading_order(main, 240)]
    if len(expected) < 6:
        raise d.Failure(f"only {len(expected)} controls to reach", d.describe(main))
    tab_to(ctx, main, lambda n: node_key(n) == expected[0], "the first control")
    visited = [expected[0]]
    for _ in range(len(expected)):
        before = visited[-1]
        keys.key("Tab")
        visited.append(node_key(wait_focus(main, lambda n, before=before: node_key(n) != before,
                                           "focus to move on Tab")))
    if visited != expected + [expected[0]]:
        raise d.Failure("Tab order differs from reading order",
                        "expected: " + " > ".join(f"{r} {n!r}" for r, n, _ in expected)
                        + "\nvisited:  " + " > ".join(f"{r} {n!r}" for r, n, _ in visited))
    keys.key("shift+Tab")
    wait_focus(main, lambda n: node_key(n) == expected[-1], "Shift+Tab to go back one")
    ctx.shot("tab-order")

    # Arrow keys move through the sessions list and stop at its ends.
    tab_to(ctx, main, lambda n: n.name == "Shared TODO", "the first session row")
    for key, name in (("Down", "Sketch Pad"), ("Down", "Sketch Pad"), ("Up", "Shared TODO"),
                      ("Up", "Shared TODO"), ("Down", "Sketch Pad")):
        keys.key(key)
        wait_focus(main, lambda n, name=name: d.role(n) == "list item" and n.name == name,
                   f"{key} to focus {name!r}")
    ctx.shot("arrow-keys")

    # Space on a session row opens its app; Ctrl+W in the app's window
    # closes it.
    keys.key("space")
    ctx.look(run.window("Sketch Pad", PATIENCE))
    ctx.shot("space-opens-app")
    focus(ctx, run, "Sketch Pad")
    keys.key("ctrl+w")
    run.wait_window_gone("Sketch Pad")


def naming_problems(window):
    """Every control and text showing in `window`, and every menu item of
    its menus, with what is wrong with it: no name, or no known role."""
    problems = []
    nodes = list(d.walk(window))
    for bar in [n for n in nodes if d.role(n) == "menu bar"]:
        nodes.extend(n for n in d.walk(bar, showing_only=False) if not d.is_showing(n))
    for node in nodes:
        role_name = d.role(node)
        name = (node.name or "").strip()
        if role_name in ("unknown", "invalid", "redundant object"):
            problems.append(f"{role_name} {name!r} has no role")
        elif node is not window and role_name in ("frame", "window", "dialog"):
            problems.append(f"{role_name} {name!r} inside the window poses as a window")
        elif (role_name in d.CONTROL_ROLES or role_name in d.TEXT_ROLES
              or role_name in ("list", "table", "tree")) and not name:
            problems.append(f"{role_name} at {d.extents(node)} has no name")
    if d.role(window) != "frame" or not (window.name or "").strip():
        problems.append(f"the window is a {d.role(window)} named {window.name!r}")
    return problems


def overlapping(window):
    """Pairs of controls and texts showing in `window` that cover each other
    (a text drawn over another, a list left where it was never laid out)."""
    boxes = []
    for node in d.walk(window):
        role_name = d.role(node)
        if role_name not in d.CONTROL_ROLES and role_name not in d.TEXT_ROLES:
            continue
        if role_name == "menu item":
            continue
        x, y, w, h = d.extents(node)
        if w > 0 and h > 0:
            boxes.append((f"{role_name} {node.name!r}", x, y, w, h))
    found = []
    for i, (a, ax, ay, aw, ah) in enumerate(boxes):
        for b, bx, by, bw, bh in boxes[i + 1:]:
            if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
                found.append(f"{a} at {ax},{ay} {aw}x{ah} overlaps {b} at {bx},{by} {bw}x{bh}")
    return found


def check_named(ctx, window, label):
    ctx.look(window)
    problems = naming_problems(window) + overlapping(window)
    ctx.shot(label)
    if problems:
        raise d.Failure(f"{label}: {len(problems)} nodes unnamed, of no role or overlapping",
                        "\n".join(problems))


@journey("accessible-names")
def accessible_names(ctx):
    run = ctx.start()
    main = welcome(run)
    join_examples(run.profile, [TODO_LINK, SKETCH_LINK])
    todo, _ = session_rows(main, ["Shared TODO", "Sketch Pad"])
    wait_text(main, "Sketch Pad")  # the volumes listed too
    check_named(ctx, main, "main-window-welcome")
    d.press(todo)
    app = run.window("Shared TODO", PATIENCE)
    wait_text(app, re.compile(r"open, .* done"))
    check_named(ctx, app, "app-window")
    wait_title(main, "Log")
    check_named(ctx, main, "main-window-log")


@journey("start-failure")
def start_failure(ctx):
    # An installation without its service: the window still opens and says
    # why nothing loads; its button quits.
    installation = d.private_directory(ctx.root, "bin")
    program = os.path.join(installation, "tovanel")
    shutil.copy2(ctx.program, program)
    run = d.Tovanel(ctx.desktop, program, ctx.profile(), ctx.network)
    ctx.runs.append(run)
    main = ctx.look(run.window("Sessions", PATIENCE))
    wait_text(main, "Tovanel couldn’t start")
    wait_text(main, "Your account and sessions have not been loaded.")
    wait_text(main, "Sessions unavailable")
    wait_text(main, re.compile(r"[Ii]nstallation"))  # the banner says what is missing
    quit_button = wait_control(main, "push button", "Quit Tovanel")
    ctx.shot("start-failure")
    d.press(quit_button)
    status = run.wait_exit(10)
    if status != 0:
        raise d.Failure(f"tovanel ended with status {status} after Quit Tovanel", run.log_tail())


# A dark desktop as Debian sets one up for Qt programs: the GTK platform
# theme with GTK's dark Adwaita, and the dark Adwaita style.
DARK_DESKTOP = {
    "QT_QPA_PLATFORMTHEME": "gtk3",
    "GTK_THEME": "Adwaita:dark",
    "QT_STYLE_OVERRIDE": "Adwaita-Dark",
    "QT_DEBUG_PLUGINS": "1",
}


def themed_screens(ctx, profile, extra_env, label):
    """Screenshots of the welcome page and of the Shared TODO app."""
    run = ctx.start(profile, extra_env=extra_env, log_name=label)
    main = ctx.look(welcome(run))
    join_examples(run.profile, [TODO_LINK])
    (todo,) = session_rows(main, ["Shared TODO"])
    wait_text(main, "VOLUMES")
    # The pointer rests outside every window, so that nothing shows hover.
    ctx.desktop.keyboard.xdotool("mousemove", "0", "0")
    shots = [ctx.settled_shot(f"{label}-main", main)]
    d.press(todo)
    app = ctx.look(run.window("Shared TODO", PATIENCE))
    wait_text(app, re.compile(r"open, .* done"))
    wait_title(main, "Log")
    shots.append(ctx.settled_shot(f"{label}-app", app))
    # The window manager stacks the app window over "Sessions", and its
    # editor's caret blinks: bring "Sessions" up so only it is in the shot.
    focus(ctx, run, "Sessions")
    shots.append(ctx.settled_shot(f"{label}-main-log", main))
    log = run.log_tail(100000)
    run.stop()
    return shots, log


@journey("dark-desktop")
def dark_desktop(ctx):
    light, _ = themed_screens(ctx, ctx.profile("light"), {}, "light")
    dark, log = themed_screens(ctx, ctx.profile("dark"), DARK_DESKTOP, "dark")
    # The dark theme was really there: its plugins were loaded.
    for plugin in ("libqgtk3.so", "adwaita.so"):
        if not re.search(re.escape(plugin) + r'" loaded library', log):
            raise d.Failure(f"the dark desktop's {plugin} was not loaded; is it installed?")
    for first, second in zip(light, dark):
        differing = d.compare_images(first, second, second.replace(".png", "-difference.png"))
        if differing != 0:
            raise d.Failure(f"{os.path.basename(second)} differs from {os.path.basename(first)} "
                            f"in {differing} pixels under a dark desktop theme")


def type_into(ctx, window, name, text):
    """Clicks the text field `name` and types `text` into it."""
    field = wait_control(window, "text", name)
    ctx.desktop.keyboard.click(field)
    ctx.desktop.keyboard.type(text)
    d.wait_until(lambda: d.text_of(field) == text, 10, f"{text!r} in the field {name!r}")
    return field


def sign_in(ctx, run, window, address):
    """Signs in through the account panel with the code the service wrote
    to its log, as a person reads it from their mail."""
    type_into(ctx, window, "Email address", address)
    d.press(wait_control(window, "push button", "Send code"))
    pattern = re.compile(r"sign-in code for " + re.escape(address) + r": (\d{8})")
    code = d.wait_until(lambda: (pattern.findall(run.service_log()) or [None])[-1], PATIENCE,
                        f"the sign-in code for {address} in the service log")
    type_into(ctx, window, "Email code", code)
    d.press(wait_control(window, "push button", "Sign in"))
    wait_control(window, "list item", "Account & recovery")


@journey("shared-todo")
def shared_todo(ctx):
    run = ctx.start()
    main = ctx.look(welcome(run))
    d.press(wait_control(main, "push button", "Open example"))
    wait_title(main, "Invitation")
    wait_text(main, "Sign in to join. Your invitation will stay here.")
    ctx.shot("invitation-sign-in")
    sign_in(ctx, run, main, "grace@example.com")
    wait_text(main, "Private data recovery")
    d.press(wait_control(main, "push button", "I’ve saved my recovery secret"))
    wait_text(main, "Ready to join.")
    ctx.shot("invitation-ready")
    d.press(wait_control(main, "push button", "Join session"))

    app = ctx.look(run.window("Shared TODO", PATIENCE))
    wait_text(app, re.compile(r"open, .* done"))
    focus(ctx, run, "Shared TODO")
    task = "Water the plants"
    type_into(ctx, app, "New task", task)
    d.press(wait_control(app, "push button", "Add"))
    wait_control(app, "check box", task)
    wait_text(app, re.compile(r"^1 open, 0 done"))
    ctx.shot("task-added")
    # Ctrl+W asks the app to stop; the window shows "Closing…" until it has
    # (which the development service may do before a first look).
    ctx.desktop.keyboard.key("ctrl+w")

    def closing_or_gone():
        if all(w.name != "Shared TODO" for w in run.windows()):
            return "gone"
        return "closing" if any(n.name == "Closing…" for n in d.walk(app)) else None

    if d.wait_until(closing_or_gone, 10, "the app window to say Closing…") == "closing":
        ctx.shot("closing")
    ctx.look(main)
    run.wait_window_gone("Shared TODO")


def join_through_invitation(ctx, run, main, address):
    """From an invitation shown in `main`: signs in there, keeps the
    recovery secret and joins; returns the app's window."""
    wait_text(main, "Sign in to join. Your invitation will stay here.")
    sign_in(ctx, run, main, address)
    wait_text(main, "Private data recovery")
    d.press(wait_control(main, "push button", "I’ve saved my recovery secret"))
    wait_text(main, "Ready to join.")
    d.press(wait_control(main, "push button", "Join session"))
    return run.window("Shared TODO", PATIENCE)


def add_task(ctx, run, app, task):
    focus(ctx, run, "Shared TODO")
    type_into(ctx, app, "New task", task)
    d.press(wait_control(app, "push button", "Add"))
    wait_control(app, "check box", task)


@journey("two-people")
def two_people(ctx):
    # The first person opens the example and copies the session's link.
    first = ctx.start(ctx.profile("first"), log_name="first")
    first_main = ctx.look(welcome(first))
    d.press(wait_control(first_main, "push button", "Open example"))
    first_app = join_through_invitation(ctx, first, first_main, "grace@example.com")
    wait_title(first_main, "Log")
    d.press(wait_control(first_main, "push button", "Copy session link"))
    link = wait_text(first_main, re.compile(r"^https://|^tovanel:")).name
    ctx.shot("first-link")

    # The second person pastes it into their own Tovanel and joins.
    second = ctx.start(ctx.profile("second"), log_name="second")
    second_main = ctx.look(welcome(second))
    focus(ctx, second, "Sessions")
    type_into(ctx, second_main, "Paste a session link", link)
    ctx.desktop.keyboard.key("Return")
    wait_title(second_main, "Invitation")
    second_app = ctx.look(join_through_invitation(ctx, second, second_main, "hopper@example.com"))

    # A task added by one appears on the other's screen without a click.
    add_task(ctx, second, second_app, "Bring the cake")
    ctx.look(first_app)
    wait_control(first_app, "check box", "Bring the cake")
    ctx.shot("first-sees-second-task", first_app)
    add_task(ctx, first, first_app, "Light the candles")
    ctx.look(second_app)
    wait_control(second_app, "check box", "Light the candles")
    ctx.shot("second-sees-first-task", second_app)


@journey("device-approval")
def device_approval(ctx):
    address = "ada@example.com"
    # The first device signs in and keeps its recovery secret.
    first = ctx.start(ctx.profile("first"), log_name="first")
    first_main = ctx.look(first.window("Sessions", PATIENCE))
    wait_title(first_main, "Account")
    sign_in(ctx, first, first_main, address)
    wait_text(first_main, "Private data recovery")
    ctx.shot("first-recovery-secret")
    d.press(wait_control(first_main, "push button", "I’ve saved my recovery secret"))
    wait_text(first_main, "Recovery is set up. Keep your recovery secret somewhere safe.")

    # The second device of the same account asks the first for its keys.
    second = ctx.start(ctx.profile("second"), log_name="second")
    second_main = ctx.look(second.window("Sessions", PATIENCE))
    wait_title(second_main, "Account")
    sign_in(ctx, second, second_main, address)
    d.press(wait_control(second_main, "push button", "Use an enrolled device"))
    code = wait_text(second_main, re.compile(r"^tnd1-[a-z0-9-]+$")).name
    wait_text(second_main, re.compile(r"^Expires in \d+ minutes?\.$"))
    ctx.shot("second-device-code")

    # The first device inspects the code and approves.
    ctx.look(first_main)
    focus(ctx, first, "Sessions")
    d.press(wait_control(first_main, "push button", "Approve another device"))
    type_into(ctx, first_main, "Device code, starting with tnd1-", code)
    d.press(wait_control(first_main, "push button", "Inspect device"))
    wait_text(first_main, re.compile(r"^Allow .* to recover your private data\?"))
    ctx.shot("first-inspects")
    d.press(wait_control(first_main, "push button", "Approve this device"))
    wait_text(first_main, "Approved. Your other device can now recover private data.")
    ctx.shot("first-approved")

    # The second device recovers without another click.
    ctx.look(second_main)
    focus(ctx, second, "Sessions")
    wait_text(second_main, "Recovery is set up. Keep your recovery secret somewhere safe.")
    ctx.shot("second-recovered")


def sketch_frame(window):
    """The frame number the Sketch Pad shows; it grows while the app
    animates."""
    line = wait_text(window, re.compile(r"^\d+ strokes, frame \d+\."))
    return int(re.search(r"frame (\d+)", line.name).group(1))


def wait_animating(window, since):
    """Waits for the Sketch Pad in `window` to show a frame after `since`;
    returns it."""
    return d.wait_until(lambda: (lambda now: now if now > since else None)(sketch_frame(window)),
                        PATIENCE, f"the Sketch Pad to animate past frame {since}")


def open_sketch_pad(ctx, run, main):
    """Keeps the Sketch Pad on the profile's device and opens it from its
    session row; returns its window once it animates."""
    join_examples(run.profile, [SKETCH_LINK])
    (row,) = session_rows(main, ["Sketch Pad"])
    d.press(row)
    sketch = run.window("Sketch Pad", PATIENCE)
    wait_animating(sketch, sketch_frame(sketch))
    return sketch


def draw_on_sketch_pad(ctx, window):
    """Draws a level stroke across the Sketch Pad's canvas in `window` with
    the pointer and waits for it to count; returns the stroke's screen row
    and its first and last x. The canvas (320 x 200, no accessibility node
    of its own) sits just above "Clear", left-aligned with it."""
    clear = wait_control(window, "push button", "Clear", enabled=False)
    x, y, _, _ = d.extents(clear)
    left, top = x, y - 12 - 200
    row, first, last = top + 100, left + 60, left + 260
    strokes = sketch_strokes(window)
    mouse = ctx.desktop.keyboard
    mouse.xdotool("mousemove", str(first), str(row), "mousedown", "1")
    for step in range(first + 20, last + 1, 20):
        mouse.xdotool("mousemove", str(step), str(row))
    mouse.xdotool("mouseup", "1")
    d.wait_until(lambda: sketch_strokes(window) > strokes, PATIENCE, "the stroke to count")
    return row, first, last


def sketch_strokes(window):
    line = wait_text(window, re.compile(r"^\d+ strokes, frame \d+\."))
    return int(re.match(r"(\d+) strokes", line.name).group(1))


@journey("two-apps")
def two_apps(ctx):
    run = ctx.start()
    main = ctx.look(welcome(run))
    sketch = open_sketch_pad(ctx, run, main)
    wait_title(main, "Log")

    # The Shared TODO link, opened from the command line while the Sketch
    # Pad animates: its invitation takes the main window and stays there
    # through sign-in, whatever the Sketch Pad presents meanwhile.
    later = subprocess.run([ctx.program, TODO_LINK], env=run.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=PATIENCE, check=False)
    if later.returncode != 0:
        raise d.Failure(f"the second tovanel ended with status {later.returncode}",
                        later.stdout.decode(errors="replace"))
    ctx.look(main)
    wait_title(main, "Invitation")
    wait_text(main, "Sign in to join. Your invitation will stay here.")
    shown_at = sketch_frame(sketch)
    ctx.shot("invitation-beside-the-sketch-pad")
    focus(ctx, run, "Sessions")
    sign_in(ctx, run, main, "grace@example.com")
    wait_text(main, "Private data recovery")
    d.press(wait_control(main, "push button", "I’ve saved my recovery secret"))
    wait_text(main, "Ready to join.")
    wait_animating(sketch, shown_at)
    if main_title(main).name != "Invitation":
        raise d.Failure("the invitation left the main window while the Sketch Pad ran",
                        d.describe(main))
    ctx.shot("invitation-ready")

    # Joining opens the second app; both work.
    d.press(wait_control(main, "push button", "Join session"))
    todo = ctx.look(run.window("Shared TODO", PATIENCE))
    add_task(ctx, run, todo, "Feed the cat")
    wait_text(todo, re.compile(r"^1 open, 0 done"))
    ctx.shot("shared-todo-works")
    # In front again, so that its screenshot shows it rather than the Shared
    # TODO window over it.
    focus(ctx, run, "Sketch Pad")
    ctx.look(sketch)
    wait_animating(sketch, sketch_frame(sketch))
    ctx.shot("sketch-pad-still-animates")
    if len(run.windows()) != 3:
        raise d.Failure("expected Sessions and two app windows",
                        ", ".join(repr(w.name) for w in run.windows()))


@journey("last-window-app")
def last_window_app(ctx):
    run = ctx.start()
    main = ctx.look(welcome(run))
    sketch = open_sketch_pad(ctx, run, main)

    # "Sessions" goes with Ctrl+W; the app window keeps the program running.
    focus(ctx, run, "Sessions")
    ctx.desktop.keyboard.key("ctrl+w")
    run.wait_window_gone("Sessions")
    ctx.look(sketch)
    wait_animating(sketch, sketch_frame(sketch))
    ctx.shot("only-the-app-window")
    if run.process.poll() is not None:
        raise d.Failure(f"tovanel ended with status {run.process.returncode} while its app "
                        "window was open", run.log_tail())

    # A stroke drawn with the pointer shows on the canvas in the app's ink,
    # over the canvas's white; the marker runs along the top edge.
    row, first, last = draw_on_sketch_pad(ctx, sketch)
    middle = (first + last) // 2
    def drawn():
        screen = ctx.desktop.screenshot(os.path.join(ctx.root, "screen.png"))
        ink = d.pixel_at(screen, middle, row)
        paper = d.pixel_at(screen, middle, row + 40)
        return (ink, paper) if ink == (0x1f, 0x1f, 0x1f) and paper == (255, 255, 255) else None
    d.wait_until(drawn, PATIENCE, "the stroke in ink on the white canvas")
    ctx.shot("a-stroke-drawn")

    # The app window's close button, through the window manager: the app
    # stops, its window goes, and with the last window the program ends.
    d.close_window(ctx.desktop, x_window(ctx, run, "Sketch Pad"))
    status = run.wait_exit(PATIENCE)
    if status != 0:
        raise d.Failure(f"tovanel ended with status {status} after its last window closed",
                        run.log_tail())


# --- Running them ------------------------------------------------------------

def report_failure(ctx, failure):
    print(f"  FAILED: {failure}")
    detail = getattr(failure, "detail", "")
    if detail:
        print("  " + detail.replace("\n", "\n  "))
    if not isinstance(failure, d.Failure):
        print("  " + traceback.format_exc().replace("\n", "\n  "))
    if ctx.looking_at is not None:
        print("  accessibility tree of the window it was looking at:")
        try:
            print("    " + d.describe(ctx.looking_at).replace("\n", "\n    "))
        except Exception as error:  # noqa: BLE001
            print(f"    (unreadable: {error})")
    try:
        ctx.shot("failed")
    except Exception:  # noqa: BLE001 - the window may be gone: take the screen
        try:
            ctx.looking_at = None
            ctx.shot("failed")
        except Exception as error:  # noqa: BLE001
            print(f"  (no screenshot: {error})")
    if ctx.last_shot:
        print(f"  screenshot: {ctx.last_shot}")
    for run in ctx.runs:
        tail = run.log_tail(15)
        if tail:
            print(f"  output of tovanel (pid {run.pid}):\n    " + tail.replace("\n", "\n    "))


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
    shots_root = os.path.join(build, "screenshots", "e2e")
    os.makedirs(shots_root, exist_ok=True)
    work_root = d.fresh_root("tovanel-e2e-")
    passed = failed = 0
    started = time.monotonic()
    try:
        with d.Desktop(work_root, os.path.join(build, "bin", "tovanel-service")) as desktop:
            for name, function in JOURNEYS:
                if wanted and name not in wanted:
                    continue
                ctx = Context(name, desktop, build, shots_root, work_root)
                begun = time.monotonic()
                print(f"journey {name} ...", flush=True)
                try:
                    function(ctx)
                    ok = True
                except Exception as failure:  # noqa: BLE001 - reported, then the next one
                    ok = False
                    report_failure(ctx, failure)
                finally:
                    ctx.finish()
                seconds = time.monotonic() - begun
                print(f"journey {name}: {'ok' if ok else 'FAILED'} ({seconds:.1f} s)", flush=True)
                passed += ok
                failed += not ok
    finally:
        if not options.keep:
            d.remove_tree(work_root)
    print(f"journeys took {time.monotonic() - started:.1f} s; screenshots in {shots_root}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
