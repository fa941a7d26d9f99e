#!/usr/bin/python3
"""The panel as a screen reader meets it, through the real accessibility
stack: the tree a reader walks (names, roles, values, no markup), the events
it hears (focus, alerts, things that become visible), and the keyboard (the
Tab order of each page, Return, Escape), on the sample drives of
--ui-preview.

Usage: panel_accessibility.py PROGRAM en|fr [unittest options]. Exits 77 with the
reason when the desktop's accessibility services cannot start here. With
VANTREL_A11Y_REPORT=FILE it also writes the tree of the drives page and the
Tab order of each page to FILE.
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Unavailable, read_tree, within  # noqa: E402

PROGRAM = None
SKIPPED = 77

# Anything a reader would speak as markup: a tag, an entity.
MARKUP = re.compile(r"<\s*/?\s*[A-Za-z!][^>]*>|&(#\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);")

# What the sample drives show, in each language.
TEXTS = {
    "en": {
        "app": "Vantrel",
        "nikon_group": "NIKON, SD card",
        "ssd_group": "SSD, External disk",
        "nikon_volume": "Volume NIKON",
        "nikon_storage": "18.4 GB available of 64 GB",
        "refusal": "A file preview holds a video on the drive.",
        "open_files": "Open files: 1",
        "show_files": "Show files: NIKON's open files",
        "hide_files": "Hide list: NIKON's open files",
        "file_list": "Open files on NIKON",
    },
    "fr": {
        "app": "Vantrel",
        "nikon_group": "NIKON, Carte SD",
        "ssd_group": "SSD, Disque externe",
        "nikon_volume": "Volume NIKON",
        "nikon_storage": "18.4 Go disponibles sur 64 Go",
        "refusal": "Un aperçu retient une vidéo du disque.",
        "open_files": "Fichiers ouverts : 1",
        "show_files": "Afficher les fichiers : fichiers ouverts de NIKON",
        "hide_files": "Masquer la liste : fichiers ouverts de NIKON",
        "file_list": "Fichiers ouverts sur NIKON",
    },
}

# The Tab order of the drives page, from the first card's main action (where
# the panel puts the focus) around to it again: each card in order with its
# actions, then the footer, then the header.
DRIVES_PAGE_TAB_ORDER = [
    ("push button", "Retry: try to eject NIKON again"),
    ("push button", "Hide details: what holds NIKON"),
    ("push button", "Open NIKON in the file manager"),
    ("push button", "Settings of NIKON"),
    ("label", "DSCN1612.MP4"),
    ("push button", "Close the preview and eject NIKON"),
    ("push button", "Show files: NIKON's open files"),
    ("toggle button", "Wait and eject NIKON"),
    ("push button", "Eject SSD"),
    ("push button", "Show files: SSD's open files"),
    ("push button", "Open SSD in the file manager"),
    ("push button", "Settings of SSD"),
    ("push button", "Quit"),
    ("push button", "Eject all"),
    ("push button", "Refresh"),
    ("push button", "Vantrel settings"),
]

# A drive's settings page, from its heading (where the page puts the focus,
# and which Tab leaves for the page's first control) around: the page, the
# footer, then the header with Back first.
SETTINGS_PAGE_TAB_ORDER = [
    ("push button", "Turn indexing on"),
    ("push button", "Quit"),
    ("push button", "Eject all"),
    ("push button", "Back to the drives"),
    ("push button", "Refresh"),
    ("push button", "Vantrel settings"),
]

# The preferences, from their heading around (the login switch is off in
# the preview, so Tab passes it by; a reader still finds it, with the reason).
PREFERENCES_PAGE_TAB_ORDER = [
    ("push button", "Orvane, See what Orvane can do"),
    ("push button", "Quit"),
    ("push button", "Eject all"),
    ("push button", "Back to the drives"),
    ("push button", "Refresh"),
    ("push button", "Vantrel settings"),
]


def dump(tree):
    return "\n".join(node.line() for node in tree.walk())


class Events:
    """What a running reader hears: the events it listens to, in order."""

    def __init__(self, desktop):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.pyatspi = desktop.pyatspi
        self.heard = []
        self.pyatspi.Registry.registerEventListener(self._hear, "object:state-changed:focused",
                                                    "object:state-changed:showing", "object:state-changed:visible",
                                                    "object:state-changed:expanded")

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self._hear, "object:state-changed:focused",
                                                      "object:state-changed:showing", "object:state-changed:visible",
                                                      "object:state-changed:expanded")

    def _hear(self, event):
        try:
            source = event.source
            self.heard.append((event.type, event.detail1, source.getRoleName(), source.name or ""))
        except Exception:
            pass

    def pump(self, seconds=0.0):
        deadline = time.monotonic() + seconds
        while True:
            while self.context.pending():
                self.context.iteration(False)
            if time.monotonic() >= deadline:
                return
            time.sleep(0.02)

    def focused(self):
        for kind, detail, role, name in reversed(self.heard):
            if kind == "object:state-changed:focused" and detail == 1:
                return role, name
        return None


class Panel(unittest.TestCase):
    language = "en"

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(PROGRAM, cls.language)
        try:
            cls.desktop.__enter__()
        except Unavailable as why:
            cls.desktop.close()
            # Where everything was installed for the tests, a stack that
            # does not start is a fault, not a reason to pass.
            if os.environ.get("VANTREL_NO_SKIPS") == "1":
                raise AssertionError("the desktop did not start, though everything it needs was installed: "
                                     + str(why))
            raise unittest.SkipTest(str(why))
        cls.texts = TEXTS[cls.language]

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def tree(self, showing_only=True):
        return read_tree(self.desktop.pyatspi, self.desktop.frame(), 0, showing_only)

    def test_the_drives_page_reads_as_named_groups_with_plain_names(self):
        whole = list(self.tree(showing_only=False).walk())
        shown = self.tree()
        nodes = list(shown.walk())
        report = os.environ.get("VANTREL_A11Y_REPORT")
        if report and self.language == "en":
            with open(report, "a") as out:
                out.write("The drives page as a screen reader meets it:\n" + dump(shown) + "\n\n")

        self.assertEqual((shown.role, shown.name), ("frame", self.texts["app"]))
        unnamed = [n.line() for n in nodes if "focusable" in n.states and not n.name.strip()]
        self.assertEqual(unnamed, [], "focusable controls without a name")
        marked = [n.line() for n in whole if MARKUP.search(n.name) or MARKUP.search(n.description)]
        self.assertEqual(marked, [], "names or descriptions with markup")
        # Decorative symbols and dividers are left out: whatever a reader
        # meets that holds nothing says something.
        # A scroll bar says where the page is through its value, not a name.
        silent = [n.line() for n in nodes
                  if not n.children and not n.name.strip() and n.role not in ("label", "scroll bar")]
        self.assertEqual(silent, [], "leaves that say nothing")
        # Text is read through the Text interface: a label's own text, a volume's free space.
        for node in nodes:
            if node.role in ("label", "heading", "alert"):
                self.assertIn(node.text, (node.name, node.description) if node.name else ("",), node.line())
        self.assertIn(("heading", self.texts["app"]), [(n.role, n.name) for n in nodes])

        groups = {n.name: n for n in nodes if n.role in ("grouping", "panel") and n.name}
        self.assertIn(self.texts["nikon_group"], groups, dump(shown))
        self.assertIn(self.texts["ssd_group"], groups, dump(shown))
        nikon = list(groups[self.texts["nikon_group"]].walk())
        ssd = list(groups[self.texts["ssd_group"]].walk())
        self.assertIn(self.texts["open_files"], nikon[0].description, "the card's state is its description")
        # Each card holds its own drive's controls, and no other's.
        for group, own, other in ((nikon, "NIKON", "SSD"), (ssd, "SSD", "NIKON")):
            controls = [n for n in group if "focusable" in n.states]
            self.assertGreaterEqual(len(controls), 4, [n.line() for n in group])
            self.assertTrue(all(other not in n.name for n in controls), [n.line() for n in controls])
            self.assertTrue(any(own in n.name for n in controls if n.role == "push button"))

        storage = [n for n in nikon if n.name == self.texts["nikon_volume"]]
        self.assertEqual(len(storage), 1, [n.line() for n in nikon])
        self.assertIn(self.texts["nikon_storage"], storage[0].description)
        self.assertIn(self.texts["nikon_storage"], storage[0].text)

        alerts = [n for n in nikon if n.role == "alert"]
        self.assertEqual([a.name for a in alerts], [self.texts["refusal"]], "the refusal is an alert")
        # Its open files, unfolded through the button's action, are a named list of named items.
        toggle = [n for n in nikon if n.role == "push button" and n.name == self.texts["show_files"]]
        self.assertEqual(len(toggle), 1, [n.line() for n in nikon])
        toggle[0].accessible.queryAction().doAction(0)
        try:
            def listed():
                self.desktop.pump()
                return [n for n in self.tree().walk() if n.role == "list"]
            lists = within(10, listed, 0.2)
            self.assertEqual([n.name for n in lists], [self.texts["file_list"]])
            items = lists[0].children
            self.assertEqual([(n.role, n.name) for n in items], [("list item", "DSCN1612.MP4")])
            buttons = [n for n in items[0].walk() if n.role == "push button"]
            self.assertEqual(len(buttons), 2, [n.line() for n in items[0].walk()])
            self.assertTrue(all("QuickLookUIService" in n.name or "1026" in n.name for n in buttons))
            if report and self.language == "en":
                with open(report, "a") as out:
                    out.write("NIKON's open files, unfolded:\n" + dump(lists[0]) + "\n\n")
        finally:
            [n for n in self.tree().walk() if n.role == "push button" and n.name == self.texts["hide_files"]][0] \
                .accessible.queryAction().doAction(0)
            within(10, lambda: (self.desktop.pump(), not [n for n in self.tree().walk() if n.role == "list"])[1], 0.2)

    def test_the_keyboard_walks_the_pages_in_reading_order(self):
        if self.language != "en":
            self.skipTest("the Tab order is the same in every language; its names are checked in English")
        events = Events(self.desktop)
        try:
            self._walk_the_pages(events)
        finally:
            events.close()

    def _press(self, events, key):
        before = len(events.heard)
        self.desktop.key(key)
        # A focus change, or nothing for a while: the key was handled.
        within(5, lambda: (events.pump(), any(e[0] == "object:state-changed:focused" and e[1] == 1
                                              for e in events.heard[before:]))[1])
        events.pump(0.2)
        return events.heard[before:]

    def _cycle(self, events, length):
        order = [self._focused_now(events)]
        for _ in range(length):
            self._press(events, "Tab")
            order.append(events.focused())
        return order

    def _focused_now(self, events):
        def find():
            events.pump()
            for node in self.tree().walk():
                if "focused" in node.states:
                    return node.role, node.name
            return None
        return within(10, find, 0.2)

    def _walk_the_pages(self, events):
        report = os.environ.get("VANTREL_A11Y_REPORT")
        # The panel opened with the focus on the first card's main action.
        self.assertEqual(self._focused_now(events), DRIVES_PAGE_TAB_ORDER[0])
        drives = self._cycle(events, len(DRIVES_PAGE_TAB_ORDER))
        self.assertEqual(drives, DRIVES_PAGE_TAB_ORDER + DRIVES_PAGE_TAB_ORDER[:1])

        # Return on the card's settings button opens its page, focus on the heading.
        for _ in range(DRIVES_PAGE_TAB_ORDER.index(("push button", "Settings of NIKON"))):
            self._press(events, "Tab")
        self.assertEqual(events.focused(), ("push button", "Settings of NIKON"))
        heard = self._press(events, "Return")
        self.assertEqual(events.focused(), ("heading", "NIKON"))
        # The Back button, hidden until now, is announced as visible as well as showing.
        self.assertIn(("object:state-changed:visible", 1, "push button", "Back to the drives"),
                      [e[:4] for e in heard])
        self.assertIn(("object:state-changed:showing", 1, "push button", "Back to the drives"),
                      [e[:4] for e in heard])
        settings = self._cycle(events, len(SETTINGS_PAGE_TAB_ORDER) + 1)[1:]
        self.assertEqual(settings, SETTINGS_PAGE_TAB_ORDER + SETTINGS_PAGE_TAB_ORDER[:1])
        self.assertIn(("heading", "Search indexing"), [(n.role, n.name) for n in self.tree().walk()])

        # Escape closes the page first, and the focus is back on its opener.
        self._press(events, "Escape")
        self.assertTrue(self.desktop.frame() is not None, "Escape closed the panel, not the page")
        self.assertEqual(events.focused(), ("push button", "Settings of NIKON"))

        # Return presses the disclosure: collapsed, then expanded again, and
        # the refusal is an alert that shows as it appears.
        self._press(events, "shift+Tab")
        self._press(events, "shift+Tab")
        self.assertEqual(events.focused(), ("push button", "Hide details: what holds NIKON"))
        heard = self._press(events, "Return")
        self.assertIn(("object:state-changed:expanded", 0), [e[:2] for e in heard])
        self.assertEqual(events.focused(), ("push button", "Hide details: what holds NIKON"),
                         "the focus stays on the disclosure while its name follows its state")
        within(5, lambda: (events.pump(), [n for n in self.tree().walk() if n.name == "Show details: what holds NIKON"])[1])
        heard = self._press(events, "Return")
        heard += self._settle(events)
        self.assertIn(("object:state-changed:showing", 1, "alert", self.texts["refusal"]), [e[:4] for e in heard])

        # The gear opens the preferences, with the focus on their heading; Escape gives it back to the gear.
        self._press(events, "shift+Tab")
        self._press(events, "shift+Tab")
        self.assertEqual(events.focused(), ("push button", "Vantrel settings"))
        self._press(events, "Return")
        self.assertEqual(events.focused(), ("heading", "Settings"))
        preferences = self._cycle(events, len(PREFERENCES_PAGE_TAB_ORDER) + 1)[1:]
        self.assertEqual(preferences, PREFERENCES_PAGE_TAB_ORDER + PREFERENCES_PAGE_TAB_ORDER[:1])
        self._press(events, "Escape")
        self.assertEqual(events.focused(), ("push button", "Vantrel settings"))

        if report:
            with open(report, "a") as out:
                out.write("Tab order of the preferences:\n" +
                          "\n".join("  %s %r" % f for f in preferences[:-1]) + "\n\n")
                out.write("Tab order of the drives page:\n" + "\n".join("  %s %r" % f for f in drives[:-1]) +
                          "\n\nTab order of NIKON's settings page:\n" +
                          "\n".join("  %s %r" % f for f in settings[:-1]) + "\n\n")

        # Nothing open inside: Escape closes the panel.
        self._press(events, "Escape")
        self.assertTrue(within(5, lambda: self.desktop.frame() is None, 0.1), "the panel stayed open")

    def _settle(self, events):
        before = len(events.heard)
        events.pump(0.5)
        return events.heard[before:]


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in TEXTS:
        print(__doc__)
        return 2
    global PROGRAM
    PROGRAM = os.path.abspath(sys.argv[1])
    # One language per process: a reader's library keeps its first bus.
    Panel.language = sys.argv[2]
    del sys.argv[1:3]
    result = unittest.main(exit=False, verbosity=2).result
    # A class that cannot set up its desktop is one skip and no test run.
    if result.skipped and len(result.skipped) >= result.testsRun and not result.failures and not result.errors:
        print("SKIPPED: " + result.skipped[0][1])
        return SKIPPED
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
