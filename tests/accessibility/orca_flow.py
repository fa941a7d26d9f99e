#!/usr/bin/python3
"""What a blind user hears: Orca itself, run against the real program on a
real drive that a program holds, with the keys of the whole flow pressed as
the user presses them, and what Orca says at each step read from its debug
log (every utterance is a `SPEECH OUTPUT` line there; no speech is needed).

The drive is a loop device mounted under /media in a mount namespace of the
test's own, held first by a program writing to it, then by `tail`. The flow:
the panel opens on the drive's Eject, unavailable and saying why; the
writer goes and Eject is pressed: the refusal is announced and the focus
lands on Retry; "Wait and eject" is pressed and released ("pressed", "not
pressed", its visible title); the files are shown and `tail` is stopped
through the confirmation, whose buttons Tab goes round; the stop's result
is announced and the focus is on Retry; "Wait and eject" is pressed again
and the ejection it ends with is announced, the focus then on the page's
heading. Orca is started before the program, or after it (the program then
has to notice the reader by itself).

Usage: orca_flow.py PROGRAM en|fr before|after. Exits 77 with the reason
when it cannot run here (not root, no loop devices, no Orca), and 1 instead
where VANTREL_NO_SKIPS=1 says everything must be there. With
VANTREL_ORCA_REPORT=FILE it appends what Orca said at each step to FILE.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Unavailable, within  # noqa: E402

SKIPPED = 77
ORCA = "/usr/bin/orca"
LABEL = "CAMERA"

TEXTS = {
    "en": {
        "eject": "Eject CAMERA",
        "writing": "Open for writing: 1",
        "ejecting": "CAMERA, Ejecting…",
        "refusal": "CAMERA, Blocked by tail",
        "retry": "Retry: try to eject CAMERA again",
        "wait": "Wait and eject CAMERA",
        "stop_waiting": "Stop waiting for CAMERA",
        "show_files": "Show files: CAMERA's open files",
        "stop": r"Stop tail \(process \d+\)",
        "confirm": "Stop tail?",
        "confirm_buttons": ["Cancel", "Stop", "Force stop"],
        "stopping": "CAMERA, Stopping the program…",
        "stopped": "CAMERA, No open file was found on this drive.",
        "ejected": "CAMERA can be removed safely.",
        "heading": "Vantrel",
        "button_role": "push button",
    },
    "fr": {
        "eject": "Éjecter CAMERA",
        "writing": "Ouverts en écriture : 1",
        "ejecting": "CAMERA, Éjection…",
        "refusal": "CAMERA, Bloqué par tail",
        "retry": "Réessayer : réessayer d’éjecter CAMERA",
        "wait": "Attendre et éjecter CAMERA",
        "stop_waiting": "Ne plus attendre pour CAMERA",
        "show_files": "Afficher les fichiers : fichiers ouverts de CAMERA",
        "stop": r"Arrêter tail \(processus \d+\)",
        "confirm": "Arrêter tail ?",
        "confirm_buttons": ["Annuler", "Arrêter", "Forcer l’arrêt"],
        "stopping": "CAMERA, Arrêt du programme…",
        "stopped": "CAMERA, Aucun fichier ouvert n’a été trouvé sur ce disque.",
        "ejected": "CAMERA peut être retiré en toute sécurité.",
        "heading": "Vantrel",
        "button_role": "bouton",
    },
}



def orca_words(language):
    """Orca's own words for a state, in the language it speaks (its own translations)."""
    import gettext
    words = gettext.translation("orca", languages=[language], fallback=True)
    return {"pressed": words.pgettext("togglebutton", "pressed"),
            "not_pressed": words.pgettext("togglebutton", "not pressed"),
            "unavailable": words.gettext("grayed")}


class Failure(Exception):
    pass


def must(condition, message):
    if not condition:
        raise Failure(message)


class Drive:
    """A loop drive mounted at /media/CAMERA in this process's own mount namespace."""

    def __init__(self, folder):
        self.image = os.path.join(folder, "camera.img")
        self.mount = "/media/" + LABEL
        self.device = None
        with open(self.image, "wb") as image:
            image.truncate(24 * 1024 * 1024)
        run(["/sbin/mkfs.ext4", "-q", "-F", "-L", LABEL, self.image])
        self.device = run(["/sbin/losetup", "--find", "--show", self.image]).strip()
        os.makedirs(self.mount, exist_ok=True)
        run(["/bin/mount", self.device, self.mount])
        for name in ("notes.txt", "clip.log"):
            with open(os.path.join(self.mount, name), "w") as file:
                file.write("sample\n")
        os.sync()

    def mounted(self):
        with open("/proc/self/mountinfo") as table:
            return any(line.split()[4] == self.mount for line in table)

    def attached(self):
        """Whether a loop device still has our image behind it."""
        answer = subprocess.run(["/sbin/losetup", "-j", self.image], capture_output=True, text=True)
        return bool(answer.stdout.strip())

    def close(self):
        if self.mounted():
            subprocess.run(["/bin/umount", "-l", self.mount], stderr=subprocess.DEVNULL)
        answer = subprocess.run(["/sbin/losetup", "-j", self.image], capture_output=True, text=True)
        for line in answer.stdout.splitlines():
            subprocess.run(["/sbin/losetup", "-d", line.split(":")[0]], stderr=subprocess.DEVNULL)


def run(argv):
    answer = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    if answer.returncode != 0:
        raise Unavailable("%s failed: %s" % (" ".join(argv), answer.stderr.strip()))
    return answer.stdout


class Holder:
    """A program of the test's that keeps a file on the drive open, ended by its pid."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class OrcaLog:
    """What Orca said, in order, from its debug log. Orca writes the log
    through a buffer it never flushes; written to a terminal it is written
    line by line, so the log goes to a pseudo-terminal that a thread drains
    (into `path` as well, for the record)."""

    # "TIME - SPEECH OUTPUT: 'TEXT'" then the voice it was said in, if any.
    LINE = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)?(?:None|\{.*\})?$")

    def __init__(self, path):
        self.path = path
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.terminal = os.ttyname(self.slave)
        self.lines = []
        self.lock = threading.Lock()
        self.copy = open(path, "w", errors="replace")
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        pending = b""
        while True:
            try:
                piece = os.read(self.master, 65536)
            except OSError:
                return
            if not piece:
                return
            pending += piece
            *complete, pending = pending.split(b"\n")
            with self.lock:
                for raw in complete:
                    line = raw.decode("utf-8", "replace").rstrip("\r")
                    self.lines.append(line)
                    self.copy.write(line + "\n")
                self.copy.flush()

    def text(self):
        with self.lock:
            return list(self.lines)

    def spoken(self):
        said = []
        for line in self.text():
            match = self.LINE.search(line)
            if match:
                said.append(match.group(1))
        return said

    def mark(self):
        return len(self.spoken())

    def since(self, mark):
        return self.spoken()[mark:]

    def wait_for(self, mark, pattern, seconds=20):
        """The first utterance after `mark` that `pattern` (a regular expression) finds, or None."""
        expression = re.compile(pattern)

        def found():
            for line in self.since(mark):
                if expression.search(line):
                    return line
            return None
        return within(seconds, found, 0.1)


class Flow:
    def __init__(self, program, language, orca_first):
        self.program = program
        self.language = language
        self.orca_first = orca_first
        self.texts = TEXTS[language]
        self.words = orca_words(language)
        self.transcript = []

    # -- the pieces ---------------------------------------------------------

    def start_orca(self):
        prefs = os.path.join(self.desktop.folder, "orca-prefs")
        os.mkdir(prefs, 0o700)
        # No speech server and no braille display: what Orca would say is in its log all the same.
        quiet = {"enableSpeech": False, "enableBraille": False}
        with open(os.path.join(prefs, "user-settings.conf"), "w") as conf:
            json.dump({"general": dict(quiet, startingProfile=["Default", "default"],
                                       activeProfile=["Default", "default"]),
                       "profiles": {"default": dict(quiet, profile=["Default", "default"])},
                       "keybindings": {}, "pronunciations": {}}, conf)
        self.log_path = os.path.join(self.desktop.folder, "orca.log")
        self.log = OrcaLog(self.log_path)
        env = dict(self.desktop.env)
        self.orca = subprocess.Popen([ORCA, "--debug", "--debug-file", self.log.terminal, "--user-prefs", prefs],
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.desktop.folder, "orca.err"), "wb"),
                                     start_new_session=True)
        self.desktop.children.append(self.orca)

        def ready():
            return any("ORCA: Starting ATSPI registry." in line for line in self.log.text())
        if not within(90, ready, 0.2):
            with open(os.path.join(self.desktop.folder, "orca.err"), errors="replace") as err:
                said = err.read()[-1500:]
            said += "\n" + "\n".join(self.log.text()[-20:])
            raise Failure("Orca did not start: " + said)

    def focused(self):
        """The focused control as a reader finds it: (role, name, description)."""
        pyatspi = self.desktop.pyatspi

        def walk(node, depth=0):
            if node is None or depth > 40:
                return None
            try:
                if node.getState().contains(pyatspi.STATE_FOCUSED):
                    return node
                for index in range(node.childCount):
                    found = walk(node.getChildAtIndex(index), depth + 1)
                    if found is not None:
                        return found
            except Exception:
                return None
            return None
        app = self.desktop.application()
        if app is None:
            return None
        for index in range(app.childCount):
            found = walk(app.getChildAtIndex(index))
            if found is not None:
                return found.getRoleName(), found.name or "", found.description or ""
        return None

    def press(self, key, expect=None, seconds=20, step=None):
        """Presses `key`; waits for Orca to say something matching `expect`; records the step."""
        mark = self.log.mark()
        self.desktop.key(key)
        heard = None
        if expect is not None:
            heard = self.log.wait_for(mark, expect, seconds)
        else:
            within(3, lambda: self.log.since(mark), 0.1)
        if step:
            self.record(step, mark)
        if expect is not None:
            must(heard is not None, "after %s (%s), Orca never said /%s/; it said %r" %
                 (key, step or "", expect, self.log.since(mark)))
        return self.log.since(mark)

    def tab_in_dialog(self):
        """Presses Tab; the button Orca names then."""
        mark = self.log.mark()
        self.desktop.key("Tab")
        button = re.compile(r"^(.*) %s\.?$" % re.escape(self.texts["button_role"]))

        def named():
            for line in self.log.since(mark):
                match = button.match(line)
                if match:
                    return match.group(1)
            return None
        name = within(20, named, 0.05)
        must(name is not None, "Tab in the confirmation named no button: %r" % self.log.since(mark))
        return name

    def record(self, step, mark):
        time.sleep(0)  # what Orca said so far is what is recorded
        self.transcript.append((step, self.log.since(mark), self.focused()))

    def tab_to(self, pattern, limit=30):
        """Tab until Orca names a control that `pattern` finds."""
        expression = re.compile(pattern)
        for _ in range(limit):
            focus = self.focused()
            if focus and expression.search(focus[1]):
                return focus
            mark = self.log.mark()
            self.desktop.key("Tab")
            within(5, lambda: self.log.since(mark), 0.05)
        raise Failure("Tab never reached /%s/; the focus is on %r" % (pattern, self.focused()))

    def settle(self, condition, seconds, message):
        must(within(seconds, condition, 0.2), message)

    # -- the whole flow -----------------------------------------------------

    def run(self):
        folder = tempfile.mkdtemp(prefix="vantrel-orca-")
        drive = writer = reader = None
        try:
            drive = Drive(folder)
            notes = os.path.join(drive.mount, "notes.txt")
            writer = Holder(["/bin/sh", "-c", 'exec 3>>"$0"; exec /bin/sleep 100000', notes])
            self.desktop = Desktop(self.program, self.language, arguments=(), reader_switch=False,
                                   bridge_variable=False, start_program=False)
            self.desktop.__enter__()
            try:
                self._flow(drive, writer, lambda: Holder(["/usr/bin/tail", "-f", os.path.join(drive.mount,
                                                                                               "clip.log")]))
            except Failure:
                self._keep_logs()
                raise
            finally:
                self.desktop.close()
        finally:
            for holder in (writer, getattr(self, "reader", None)):
                if holder:
                    holder.close()
            if drive:
                drive.close()
            shutil.rmtree(folder, ignore_errors=True)

    def _flow(self, drive, writer, make_reader):
        t = self.texts
        PRESSED, NOT_PRESSED, UNAVAILABLE = (self.words[k] for k in ("pressed", "not_pressed", "unavailable"))
        # Said pressed, and not "not pressed".
        pressed = "^(?!.*%s).*%s" % (re.escape(NOT_PRESSED), re.escape(PRESSED))
        if self.orca_first:
            self.start_orca()
            mark = self.log.mark()
            self.desktop.start_program()
        else:
            self.desktop.start_program()
            # The program runs, unheard; then the user turns the reader on.
            self.start_orca()
            mark = self.log.mark()

        # The panel opens on the drive's main action, unavailable while a
        # program writes to the drive, and says why.
        self.settle(lambda: (self.focused() or ("", "", ""))[1] == t["eject"], 60,
                    "the panel did not open on %r but on %r" % (t["eject"], self.focused()))
        self.settle(lambda: t["writing"] in (self.focused() or ("", "", ""))[2], 60,
                    "Eject never said why it is unavailable: %r" % (self.focused(),))
        if not self.orca_first:
            # Orca met the panel after it opened: the focus is announced as the user moves it.
            self.press("shift+Tab")
            self.press("Tab")
        # Tab only once Orca has followed the focus off Eject. On a busy
        # machine Orca may still be working through the panel's first events;
        # a Tab pressed meanwhile brings the focus back to Eject before Orca
        # sees it leave, and Orca, rightly, does not announce Eject twice.
        moved = self.log.mark()
        self.desktop.key("shift+Tab")
        self.settle(lambda: (self.focused() or ("", "", ""))[1] not in ("", t["eject"]), 20,
                    "Shift+Tab did not move the focus off Eject: %r" % (self.focused(),))
        left_for = self.focused()[1]
        must(self.log.wait_for(moved, re.escape(left_for), 60),
             "Orca did not follow the focus to %r: %r" % (left_for, self.log.since(moved)))
        said = self.press("Tab", re.escape(t["writing"]), step="Tab back to the unavailable Eject")
        must(any(t["eject"] in line for line in said), "the unavailable Eject was not named: %r" % said)
        must(any(UNAVAILABLE in line for line in said), "Eject was not said to be unavailable: %r" % said)

        # The writer goes, `tail` reads; Eject can act and is pressed: the
        # refusal is announced, the focus ends on Retry.
        writer.close()
        self.reader = make_reader()
        self.settle(lambda: self.reader_holds(), 20, "tail did not open its file")
        self.settle(lambda: (self.focused() or ("", "", ""))[2] and t["writing"] not in self.focused()[2], 60,
                    "Eject stayed unavailable after the writer ended: %r" % (self.focused(),))
        mark = self.log.mark()
        self.desktop.key("Return")
        must(self.log.wait_for(mark, re.escape(t["refusal"]), 60), "the refusal was not announced: %r" %
             self.log.since(mark))
        self.settle(lambda: (self.focused() or ("", "", ""))[1] == t["retry"], 20,
                    "after the refusal the focus is on %r" % (self.focused(),))
        self.record("Return on Eject (refused)", mark)
        said = self.log.since(mark)
        must(sum(t["refusal"] in line for line in said) == 1, "the refusal was not said exactly once: %r" % said)
        must(any(t["ejecting"] in line for line in said), "the ejection's start was not said: %r" % said)

        # "Wait and eject" is a toggle: pressed, then released.
        self.tab_to("^" + re.escape(t["wait"]) + "$")
        self.press("shift+Tab")
        said = self.press("Tab", re.escape(t["wait"]) + ".*" + re.escape(NOT_PRESSED), step="Tab to Wait and eject")
        said = self.press("space", pressed, step="Space on Wait and eject")
        must(not any(NOT_PRESSED in line for line in said), "pressed was said as not pressed: %r" % said)
        # Orca says only the new state of the focused toggle; its name, now
        # the visible title, is what it says when the focus comes back to it.
        self.settle(lambda: (self.focused() or ("", "", ""))[1] == t["stop_waiting"], 10,
                    "the toggle is not named after its visible title: %r" % (self.focused(),))
        self.press("shift+Tab")
        self.press("Tab", "^(?!.*%s)%s.*%s" % (re.escape(NOT_PRESSED), re.escape(t["stop_waiting"]), re.escape(PRESSED)),
                   step="Back on the pressed toggle")
        self.press("space", re.escape(NOT_PRESSED), step="Space on Stop waiting")

        # The open files, and `tail` stopped through the confirmation.
        self.tab_to("^" + re.escape(t["show_files"]) + "$")
        self.press("Return", step="Return on Show files")
        self.tab_to(t["stop"])
        opened = self.log.mark()
        self.press("Return", re.escape(t["confirm"]), step="Return on Stop")
        # The confirmation opens on Cancel, which keeps the program running.
        must(self.log.wait_for(opened, "^" + re.escape(t["confirm_buttons"][0] + " " + t["button_role"]), 20),
             "the confirmation did not open on %s: %r" % (t["confirm_buttons"][0], self.log.since(opened)))
        # Tab goes round every button of the confirmation, as Orca names them.
        heard = []
        for _ in range(2 * len(t["confirm_buttons"])):
            heard.append(self.tab_in_dialog())
        self.transcript.append(("Tab twice round the confirmation", heard, self.focused()))
        count = len(t["confirm_buttons"])
        must(sorted(heard[:count]) == sorted(t["confirm_buttons"]) and heard[count:] == heard[:count],
             "Tab did not go round the confirmation's buttons: %r" % heard)
        while heard[-1] != t["confirm_buttons"][1]:
            heard.append(self.tab_in_dialog())
            must(len(heard) < 4 * count, "Stop never had the focus: %r" % heard)
        mark = self.log.mark()
        self.desktop.key("Return")
        must(self.log.wait_for(mark, re.escape(t["stopped"]), 60), "the stop's result was not announced: %r" %
             self.log.since(mark))
        # Nothing holds the drive now: the focus is on the card's main action, Eject again.
        self.settle(lambda: (self.focused() or ("", "", ""))[1] == t["eject"], 20,
                    "after the stop the focus is on %r" % (self.focused(),))
        self.record("Return on Stop in the confirmation", mark)
        must(self.reader.process.wait(20) is not None, "tail was not stopped")

        # Held again, refused again; then a wait, which ends with the
        # ejection once the holder goes: announced, the focus on the page's heading.
        self.reader = make_reader()
        self.settle(lambda: self.reader_holds(), 20, "tail did not open its file")
        mark = self.log.mark()
        self.desktop.key("Return")
        must(self.log.wait_for(mark, re.escape(t["refusal"]), 60), "the second refusal was not announced: %r" %
             self.log.since(mark))
        self.settle(lambda: (self.focused() or ("", "", ""))[1] == t["retry"], 20,
                    "after the second refusal the focus is on %r" % (self.focused(),))
        self.record("Return on Eject (refused again)", mark)
        self.tab_to("^" + re.escape(t["wait"]) + "$")
        self.press("space", pressed, step="Space on Wait and eject")
        mark = self.log.mark()
        self.reader.close()
        must(self.log.wait_for(mark, re.escape(t["ejected"]), 60), "the ejection was not announced: %r" %
             self.log.since(mark))
        self.settle(lambda: (self.focused() or ("", "", ""))[1] == t["heading"], 20,
                    "after the ejection the focus is on %r" % (self.focused(),))
        self.log.wait_for(mark, "heading", 10)
        self.record("tail ends while the panel waits: the wait ends with the ejection", mark)
        said = self.log.since(mark)
        must(sum(t["ejected"] in line for line in said) == 1, "the ejection was not said exactly once: %r" % said)
        must(within(20, lambda: not drive.mounted() and not drive.attached(), 0.2), "the drive is still there")

    def reader_holds(self):
        pid = self.reader.process.pid
        try:
            return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("/media/")
                       for fd in os.listdir("/proc/%d/fd" % pid))
        except OSError:
            return False

    def _keep_logs(self):
        """Orca's whole log and the program's, kept where the failure names them."""
        kept = tempfile.mkdtemp(prefix="vantrel-orca-failed-")
        for name in ("orca.log", "app.log", "orca.err"):
            source = os.path.join(self.desktop.folder, name)
            if os.path.exists(source):
                shutil.copy(source, kept)
        self.kept = kept

    def report(self):
        lines = ["Orca %s the program, %s:" % ("started before" if self.orca_first else "started after",
                                              self.language)]
        for step, said, focus in self.transcript:
            lines.append("  %s" % step)
            for line in said:
                lines.append("    Orca: %s" % line)
            if focus:
                lines.append("    focus: %s %r" % (focus[0], focus[1]))
        return "\n".join(lines) + "\n"


def unavailable(why):
    if os.environ.get("VANTREL_NO_SKIPS") == "1":
        print("FAILED: cannot run here, and every test must: " + why)
        return 1
    print("SKIPPED: " + why)
    return SKIPPED


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in TEXTS or sys.argv[3] not in ("before", "after"):
        print(__doc__)
        return 2
    program, language, when = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    if os.geteuid() != 0:
        return unavailable("loop drives need root")
    if not os.access(ORCA, os.X_OK):
        return unavailable("Orca is not installed (Debian's package orca)")
    if os.environ.get("VANTREL_ORCA_NAMESPACE") != "1":
        # A mount namespace of our own, where /media holds only this test's drive.
        env = dict(os.environ, VANTREL_ORCA_NAMESPACE="1")
        inner = ("mount --make-rprivate / && mount -t tmpfs -o mode=0755 vantrel-media /media && "
                 'exec "$0" "$@"')
        return subprocess.run(["/usr/bin/unshare", "--mount", "/bin/sh", "-c", inner, sys.executable,
                               os.path.abspath(__file__)] + sys.argv[1:], env=env).returncode
    flow = Flow(program, language, when == "before")
    try:
        flow.run()
    except Unavailable as why:
        return unavailable(str(why))
    except Failure as failure:
        print(flow.report())
        print("FAILED: " + str(failure))
        if getattr(flow, "kept", None):
            print("Orca's log and the program's are in " + flow.kept)
        return 1
    report = flow.report()
    print(report)
    if os.environ.get("VANTREL_ORCA_REPORT"):
        with open(os.environ["VANTREL_ORCA_REPORT"], "a") as out:
            out.write(report + "\n")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
