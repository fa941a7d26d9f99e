"""A desktop of its own for the accessibility tests: a virtual display, a
private session bus, the accessibility bus and its registry, and the program
under test on them, with a reader's view of it through pyatspi.

Everything is started here and ended here, by process id (each in a process
group of its own, so the daemons the bus launcher starts end with it), also
when a test fails. Nothing of the user's session is seen or touched: the
display, the buses, the home and the runtime folder are all new.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "/usr/libexec/at-spi2-registryd"


class Unavailable(Exception):
    """The desktop cannot be had here; the message says why."""


# How long a service started for a test may take to come up: generous, as a
# loaded two-core machine takes many seconds where an idle one takes one.
SERVICE_START = 60


def within(seconds, ready, step=0.05):
    """Waits for a real process to get somewhere; returns its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        answer = ready()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(step)


class Desktop:
    def __init__(self, program, language="en", program_env=None):
        self.program = program
        self.language = language
        self.program_env = program_env or {}
        self.children = []
        self.folder = None
        self.env = None
        self.app = None
        self.pyatspi = None

    # -- start and stop -------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *unused):
        self.close()

    def _spawn(self, argv, pass_fds=(), stdout=subprocess.DEVNULL, env=None):
        child = subprocess.Popen(argv, env=env or self.env, pass_fds=pass_fds, stdout=stdout,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        self.children.append(child)
        return child

    def _read_line(self, fd, seconds):
        """The first line a starting server writes to `fd`, or None."""
        text = b""
        deadline = time.monotonic() + seconds
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            piece = os.read(fd, 256)
            if not piece:
                return None
            text += piece
        return text.decode().strip()

    def _start(self):
        for tool in ("/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/dbus-send", "/usr/bin/xdotool", LAUNCHER,
                     REGISTRY):
            if not os.access(tool, os.X_OK):
                raise Unavailable(tool + " is not installed")
        try:
            import gi  # noqa: F401
            gi.require_version("Atspi", "2.0")
        except (ImportError, ValueError) as error:
            raise Unavailable("pyatspi cannot be loaded: %s" % error)

        self.folder = tempfile.mkdtemp(prefix="vantrel-a11y-")
        for sub in ("home", "runtime", "config", "data", "bus"):
            os.mkdir(os.path.join(self.folder, sub), 0o700)
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.folder, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "LANG": "C.UTF-8",
            "LANGUAGE": self.language,
            "GSETTINGS_BACKEND": "memory",
            
        }
        self.env = env

        # The display: Xvfb picks a free number and writes it once it accepts connections.
        read_end, write_end = os.pipe()
        self._spawn(["/usr/bin/Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                     "1280x900x24"], pass_fds=(write_end,))
        os.close(write_end)
        number = self._read_line(read_end, SERVICE_START)
        os.close(read_end)
        if not number:
            raise Unavailable("Xvfb did not start")
        env["DISPLAY"] = ":" + number

        # A session bus of our own.
        read_end, write_end = os.pipe()
        self._spawn(["/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=unix:dir=" + os.path.join(self.folder, "bus"), "--print-address=%d" % write_end],
                    pass_fds=(write_end,))
        os.close(write_end)
        address = self._read_line(read_end, SERVICE_START)
        os.close(read_end)
        if not address:
            raise Unavailable("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        # The accessibility bus, and its registry on it. The launcher is not
        # told the display: it would also publish the bus on the root window,
        # and Qt 6.4, finding the address there (or in AT_SPI_BUS_ADDRESS),
        # connects without ever turning its bridge on; through the session
        # bus it does.
        self._spawn([LAUNCHER, "--launch-immediately"], env={k: v for k, v in env.items() if k != "DISPLAY"})
        a11y = within(SERVICE_START, self._accessibility_bus_address, 0.1)
        if not a11y:
            raise Unavailable("the accessibility bus did not start (at-spi-bus-launcher)")
        env["AT_SPI_BUS_ADDRESS"] = a11y
        self._spawn([REGISTRY])
        if not within(SERVICE_START, self._registry_answers, 0.1):
            raise Unavailable("the accessibility registry did not start (at-spi2-registryd)")
        if subprocess.run(["/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                           "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                           "variant:boolean:true"], env=env, capture_output=True, timeout=20).returncode != 0:
            raise Unavailable("org.a11y.Status IsEnabled could not be set")

        # This process reads the tree as a screen reader would, on the same buses.
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")})
        import pyatspi
        self.pyatspi = pyatspi

        # Nor is the program told the bus's address: it finds it through the session bus.
        app_env = {k: v for k, v in env.items() if k != "AT_SPI_BUS_ADDRESS"}
        app_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        app_env["QT_QPA_PLATFORM"] = "xcb"
        app_env["QT_ACCESSIBILITY"] = "1"
        app_env.update(self.program_env)
        self.app = subprocess.Popen([self.program, "--ui-preview"], env=app_env, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.folder, "app.log"), "wb"), start_new_session=True)
        self.children.append(self.app)
        if not within(SERVICE_START, lambda: self.frame() is not None, 0.2):
            raise AssertionError("the panel never showed on the accessibility bus; the program said: " +
                                 self.app_log())

    def _accessibility_bus_address(self):
        result = subprocess.run(["/usr/bin/dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                                timeout=20)
        address = result.stdout.decode().strip()
        return address if result.returncode == 0 and address else None

    def _registry_answers(self):
        result = subprocess.run(["/usr/bin/dbus-send", "--bus=" + self.env["AT_SPI_BUS_ADDRESS"], "--print-reply",
                                 "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                 "org.freedesktop.DBus.Properties.Get", "string:org.a11y.atspi.Accessible",
                                 "string:ChildCount"], env=self.env, capture_output=True, timeout=20)
        return result.returncode == 0

    def app_log(self):
        try:
            with open(os.path.join(self.folder, "app.log"), errors="replace") as log:
                return log.read()[-2000:]
        except OSError:
            return ""

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()
            else:
                # The daemons a launcher started live on in its group.
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
        self.children = []
        if self.folder:
            self._end_what_the_bus_started()
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def _end_what_the_bus_started(self):
        # The services the session bus started (the portals) live on in
        # groups of their own once it is gone, and the document portal keeps
        # its file system mounted in the runtime folder. They are known by
        # that folder in their environment; the mounts by their place.
        mark = ("XDG_RUNTIME_DIR=" + os.path.join(self.folder, "runtime")).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as environ:
                    if mark in environ.read().split(b"\0"):
                        os.kill(int(entry), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass
        inside = self.folder.rstrip("/") + "/"
        with open("/proc/self/mountinfo") as table:
            places = [line.split()[4].encode().decode("unicode_escape") for line in table]
        for place in reversed(places):
            if place.startswith(inside):
                subprocess.run(["/bin/umount", "-l", place], stderr=subprocess.DEVNULL)

    # -- the reader's view ------------------------------------------------

    def pump(self):
        """Lets the reader's library take in what the bus told it (applications coming, events)."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def application(self):
        self.pump()
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == self.app.pid:
                    return app
            except Exception:
                continue
        return None

    def frame(self):
        app = self.application()
        if app is None:
            return None
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.getState().contains(self.pyatspi.STATE_SHOWING):
                return child
        return None

    def key(self, *keys):
        subprocess.run(["/usr/bin/xdotool", "key", "--clearmodifiers"] + list(keys), env=self.env, check=True,
                       timeout=20)


class Node:
    """One object of the tree as read once over the bus."""

    def __init__(self, pyatspi, accessible, depth):
        self.accessible = accessible
        self.depth = depth
        self.role = accessible.getRoleName()
        self.name = accessible.name or ""
        self.description = accessible.description or ""
        states = accessible.getState()
        self.states = {name for name, state in (
            ("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED),
            ("showing", pyatspi.STATE_SHOWING), ("visible", pyatspi.STATE_VISIBLE),
            ("enabled", pyatspi.STATE_ENABLED), ("expandable", pyatspi.STATE_EXPANDABLE),
            ("expanded", pyatspi.STATE_EXPANDED), ("collapsed", pyatspi.STATE_COLLAPSED),
            ("checked", pyatspi.STATE_CHECKED), ("busy", pyatspi.STATE_BUSY),
            ("checkable", pyatspi.STATE_CHECKABLE)) if states.contains(state)}
        self.text = None
        try:
            text = accessible.queryText()
            self.text = text.getText(0, text.characterCount)
        except NotImplementedError:
            pass
        self.value = None
        try:
            value = accessible.queryValue()
            self.value = value.currentValue
        except NotImplementedError:
            pass
        self.children = []

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def line(self):
        extra = []
        if self.description:
            extra.append("description=%r" % self.description)
        if self.text is not None and self.text != self.name:
            extra.append("text=%r" % self.text)
        shown = sorted(self.states & {"focusable", "expanded", "collapsed", "checked", "busy", "focused"})
        if "enabled" not in self.states and "focusable" in self.states:
            shown.append("disabled")
        if shown:
            extra.append("[" + ",".join(shown) + "]")
        return "%s%s %r %s" % ("  " * self.depth, self.role, self.name, " ".join(extra))


def read_tree(pyatspi, accessible, depth=0, showing_only=True):
    """The tree under `accessible`: what a reader meets, so only what is showing unless asked otherwise."""
    node = Node(pyatspi, accessible, depth)
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is None:
            continue
        if showing_only and not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        node.children.append(read_tree(pyatspi, child, depth + 1, showing_only))
    return node
