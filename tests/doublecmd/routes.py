"""The routes through Double Commander's options dialog, driven by keys and
clicks as a user drives it: the plugin added in Plugins WDX, a column of it
added in Custom columns, Apply or OK. `run_route` takes one route in a host of
its own and checks what the view then answers.
"""

import os
import shutil
import subprocess
import tempfile
import time

from checks import answers_since, read_log, released_wrongly, route_verdict, set_ups
from host_config import registered_plugins, saved_columns, screen_size, write_plain_configuration
from host_session import (Failure, QUIET_SECONDS, STARTUP_SECONDS, STEP_SECONDS, Session,
                          deadline_wait, mapped_plugin_modules, run, screenshot, work_folders)

# --- The options dialog, driven as a user drives it -------------------------
#
# Positions are those of Double Commander 1.0.10 (GTK 2) with the main window
# at the screen's top left corner and the options dialog moved there and sized
# OPTIONS_SIZE; the tree's pages are reached by keys from its first one.

OPTIONS_SIZE = (1600, 850)
MENU_CONFIGURATION = (484, 12)          # the main menu's "Configuration"
MENU_OPTIONS = (488, 37)                # its first item, "Options..."
OPTIONS_TREE_TOP = (60, 20)             # a row of the page tree
PAGE_DOWNS = {"Plugins WDX": 39, "Custom columns": 19}
BUTTON_ADD_PLUGIN = (1292, 787)         # Plugins WDX: Add
BUTTON_OK = (1330, 826)
BUTTON_APPLY = (1541, 826)
BUTTON_SAVE_COLUMNS = (996, 44)         # Custom columns: Save (the column set)
COLUMNS_LAST_CAPTION = (297, 195)       # the Default set's last row, Caption
COLUMNS_NEW_CAPTION = (297, 192)        # the row below it (scrolled up), Caption
COLUMNS_NEW_CONTENTS = (700, 192)       # its Field contents
COLUMNS_NEW_PLUS = (1003, 192)          # that cell's "+" button
# The width the new column is given: "12:00:05 AM" whole.
DURATION_WIDTH = 110

# The field each route puts in a column: its index and unit, the caption, and
# what the "+" menu writes for it.
ROUTE_FIELD = (0, 0, "duration")
ROUTE_FUNCTION = "[Plugin(avfields).duration{}]"


class OptionsDialog:
    """Keys and clicks on the host's options dialog, through a Session; each
    step waits, bounded, for what it should bring."""

    def __init__(self, session, log, trace=None):
        self.session = session
        self.log = log
        self.window = None
        self.seen = []
        self.trace = trace
        self.traced = 0

    def shot(self, label):
        """With a trace folder, a screenshot of the screen as it now is."""
        if self.trace:
            self.traced += 1
            screenshot(self.session, os.path.join(self.trace, f"{self.traced:02}-{label}.png"))

    def x(self, *arguments):
        result = self.session.xdotool(*arguments)
        if result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout

    def find(self, name):
        found = self.session.xdotool("search", "--onlyvisible", "--name", name)
        windows = found.stdout.split()
        return windows[0] if windows else None

    def click(self, window, position, button=1):
        self.x("mousemove", "--window", window, str(position[0]), str(position[1]))
        self.x("click", str(button))
        time.sleep(0.3)

    def keys(self, *names, delay=30):
        self.x("key", "--delay", str(delay), *names)
        time.sleep(0.3)

    def open(self, main_window):
        """Configuration > Options..., the dialog moved and sized."""
        self.click(main_window, MENU_CONFIGURATION)
        self.click(main_window, MENU_OPTIONS)
        self.window = deadline_wait("the options dialog", STEP_SECONDS,
                                    lambda: self.find("^Options$"))
        self.x("windowmove", "--sync", self.window, "0", "0")
        self.x("windowsize", "--sync", self.window, *map(str, OPTIONS_SIZE))
        time.sleep(0.5)

    def page(self, name):
        """A page of the tree, by keys from the first one."""
        self.click(self.window, OPTIONS_TREE_TOP)
        self.keys("Home")
        self.keys(*["Down"] * PAGE_DOWNS[name])
        time.sleep(0.5)
        self.shot(name.replace(" ", "-"))

    def add_plugin(self, path):
        """Plugins WDX > Add, the module chosen by its path in the file dialog;
        waits until the host has set it up."""
        before = set_ups(read_log(self.log))
        self.page("Plugins WDX")
        self.click(self.window, BUTTON_ADD_PLUGIN)
        chooser = deadline_wait("the file dialog", STEP_SECONDS,
                                lambda: self.find("^Open existing file$"))
        self.x("windowfocus", "--sync", chooser)
        self.keys("ctrl+l")
        self.keys("ctrl+a", "BackSpace")
        # Pasted, not typed: the field's completion races with typed keys.
        self.paste(path)
        self.keys("Return")
        deadline_wait("the file dialog closed", STEP_SECONDS,
                      lambda: self.find("^Open existing file$") is None)
        deadline_wait("the host's set-up of the added module", STEP_SECONDS,
                      lambda: set_ups(read_log(self.log)) > before)

    def paste(self, text):
        """`text` put on the clipboard and pasted into the focused field."""
        owner = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL,
                                 env={**os.environ, "DISPLAY": self.session.display})
        try:
            owner.stdin.write(text.encode())
            owner.stdin.close()
            time.sleep(0.3)
            self.keys("ctrl+v")
            time.sleep(0.3)
        finally:
            owner.terminate()
            owner.wait(timeout=5)

    def apply(self):
        self.click(self.window, BUTTON_APPLY)
        time.sleep(1)
        self.shot("applied")

    def ok(self):
        self.click(self.window, BUTTON_OK)
        deadline_wait("the options dialog closed", STEP_SECONDS,
                      lambda: self.find("^Options$") is None)
        self.window = None

    def add_column(self, caption):
        """Custom columns: right-click the grid > Add column, its caption
        typed; leaves the new row's Field contents cell focused, with its
        "+" button."""
        self.page("Custom columns")
        self.click(self.window, COLUMNS_LAST_CAPTION, button=3)
        self.keys("Down", "Return")
        self.click(self.window, COLUMNS_LAST_CAPTION)
        self.keys("Down")
        self.x("type", "--delay", "30", caption)
        # Return moves on to Width; two cells on is Field contents.
        self.keys("Return", "Right", "Right")
        self.shot("column-added")

    def clipboard(self):
        shown = run(["xclip", "-o", "-selection", "clipboard"], seconds=5,
                    env={**os.environ, "DISPLAY": self.session.display})
        return shown.stdout if shown.returncode == 0 else ""

    def pick_plugin_field(self, plugin, tries=3):
        """The new row's Field contents: "+" > Plugins > each plugin in turn >
        its first field, until the cell names `plugin`; what the cell then
        holds, or None when no entry of the menu was that plugin (the cell is
        left empty). What the cell held after each pick goes to `self.seen`.
        Starts and ends with the cell focused."""
        self.seen = []
        for entry in range(tries):
            self.click(self.window, COLUMNS_NEW_PLUS)
            time.sleep(0.4)
            self.keys("Down", "Down", "Right")
            time.sleep(0.3)
            self.keys(*(["Down"] * entry + ["Right"]))
            time.sleep(0.3)
            self.shot(f"plus-menu-{entry}")
            self.keys("Return")
            # A click on the cell's text edits it: selected, copied.
            self.click(self.window, COLUMNS_NEW_CONTENTS)
            self.keys("ctrl+a", "ctrl+c")
            text = self.clipboard()
            self.seen.append(text)
            self.shot(f"picked-{entry}")
            if f"Plugin({plugin})." in text:
                self.keys("Escape")
                return text
            # Emptied; a click on the row's caption ends the edit, and keys
            # come back to the cell and its button.
            self.keys("ctrl+a", "BackSpace")
            self.click(self.window, COLUMNS_NEW_CAPTION)
            self.keys("Right", "Right", "Right")
        return None

    def set_width(self, width):
        """The new row's Width cell (two to the left of Field contents): what
        it held, then `width` typed in."""
        self.keys("Left", "Left", "F2", "ctrl+a", "ctrl+c")
        held = self.clipboard()
        self.x("type", "--delay", "30", str(width))
        self.keys("Return")
        self.shot("width")
        return held.strip()

    def save_columns(self):
        self.click(self.window, BUTTON_SAVE_COLUMNS)
        time.sleep(0.5)



# How each route goes: whether the plugin is registered beforehand, and the
# steps in the options dialog.
ROUTES = {
    "apply": "Add, Apply, then Custom columns in the same dialog, Save, OK",
    "ok": "Add, OK; Options again for Custom columns, Save, OK",
    "registered": "the plugin registered in an earlier run; Custom columns, Save, OK",
}


def run_route(name, args, module, recorder, reference, files, check, shots):
    """One route in a host of its own: the dialog steps, then the view's
    answers for the new column, again after Ctrl+R, and the host's exit."""
    failed = []

    def route_check(what, ok, detail=""):
        if not ok:
            failed.append(what)
        check(f"route {name}: {what}", ok, detail)

    work = tempfile.mkdtemp(prefix=f"avfields-doublecmd-{name}-")
    session = Session(work)
    ok = False
    # A failure's screenshot of an earlier run would mislead.
    failure_shot = os.path.join(shots, f"doublecmd-route-{name}-failure.png")
    if os.path.exists(failure_shot):
        os.remove(failure_shot)
    try:
        home, config, media, empty = work_folders(work)
        for path in files:
            shutil.copy(path, media)
        copies = {os.path.join(media, os.path.basename(p)): p for p in files}
        visible = sorted(copies)
        expected = {copy: reference[original] for copy, original in copies.items()}
        screen = screen_size(files)
        write_plain_configuration(config, media, empty, screen,
                                  recorder if name == "registered" else None)
        log = os.path.join(work, "calls.jsonl")
        session.start_display(screen)
        session.start_manager(config, media, empty, session.environment(home, log, module))
        started = time.monotonic()
        window = deadline_wait("the main window", STARTUP_SECONDS, session.main_window)
        time.sleep(1)
        dialog = OptionsDialog(session, log, args.trace and os.path.join(work, "trace"))
        if args.trace:
            os.makedirs(dialog.trace)
        field, unit, caption = ROUTE_FIELD

        dialog.open(window)
        if name != "registered":
            dialog.add_plugin(recorder)
        if name == "apply":
            # Before Apply the "+" menu is built from the host's list as it
            # was: a look at it, then the README's Apply.
            dialog.add_column(caption)
            before = dialog.pick_plugin_field("avfields")
            # Each pick must have written some plugin's field, or the menu
            # was not read at all.
            route_check('before Apply the "+" menu of the field contents lists no avfields',
                        before is None and dialog.seen and
                        all(t.startswith("[Plugin(") for t in dialog.seen),
                        before or dialog.seen)
            dialog.apply()
        elif name == "ok":
            dialog.ok()
            dialog.open(window)
        if name != "apply":
            dialog.add_column(caption)
        picked = dialog.pick_plugin_field("avfields")
        route_check('the "+" menu offers Plugins > avfields > duration', picked == ROUTE_FUNCTION,
                    picked)
        width = dialog.set_width(DURATION_WIDTH)
        route_check("a new column is 50 pixels wide", width == "50", repr(width))
        dialog.save_columns()
        marker = len(read_log(log))
        dialog.ok()
        print(f"      route {name}: dialog done after {time.monotonic() - started:.1f} s",
              flush=True)

        def settled(start):
            """The new column asked for every file since `start`, and the log
            still for a moment."""
            def ready():
                if session.manager.poll() is not None:
                    raise Failure(f"the host ended (exit {session.manager.returncode})")
                entries = read_log(log)
                if len(answers_since(entries, start, field, unit)) < len(visible):
                    return False
                size = len(entries)
                time.sleep(QUIET_SECONDS)
                return len(read_log(log)) == size
            try:
                deadline_wait("every visible file asked for the new column", STEP_SECONDS, ready,
                              interval=0.2)
            except Failure:
                pass
            return answers_since(read_log(log), start, field, unit)

        wrong = route_verdict(settled(marker), visible, expected, caption)
        valued = sum(1 for p in visible if expected[p].get(caption, {}).get("code", 0) > 0)
        route_check(f"after OK every one of the {len(visible)} visible files is answered as the "
                    f"command-line host answers ({valued} with a duration)", not wrong, wrong[:6])
        marker = len(read_log(log))
        session.xdotool("windowfocus", "--sync", window)
        session.xdotool("key", "ctrl+r")
        wrong = route_verdict(settled(marker), visible, expected, caption)
        route_check("after a refresh (Ctrl+R) every visible file is answered as the command-line "
                    "host answers", not wrong, wrong[:6])
        shot = os.path.join(shots, f"doublecmd-route-{name}.png")
        taken = screenshot(session, shot, window)
        route_check(f"screenshot of the view after the refresh saved to {shot}",
                    taken.returncode == 0, taken.stderr)

        loaded = mapped_plugin_modules(session.manager.pid)
        route_check("no plugin module but the stand-in and the real one was loaded",
                    loaded <= {recorder, module}, sorted(loaded))
        code = session.close_manager(window)
        route_check("the host closed cleanly on its exit key", code == 0, f"exit code {code}")
        listed = registered_plugins(config)
        route_check("the saved configuration registers the plugin by the path chosen",
                    recorder in listed, listed)
        entries = read_log(log)
        calls = [e["call"] for e in entries]
        route_check("the host's set-ups and unloadings of the plugin balance",
                    calls.count("ContentSetDefaultParams") == calls.count("ContentPluginUnloading"),
                    f"{calls.count('ContentSetDefaultParams')} set-ups, "
                    f"{calls.count('ContentPluginUnloading')} unloadings")
        wrong = released_wrongly(entries)
        route_check("whenever the unloadings balanced the set-ups the real module left the "
                    "process, and no call came until the host loaded the plugin again",
                    not wrong, wrong[:4])
        kept = saved_columns(config)
        route_check(f"the saved Default column set has the new column, {DURATION_WIDTH} pixels wide",
                    (caption, ROUTE_FUNCTION, str(DURATION_WIDTH)) in kept, kept)
        print(f"      route {name}: {calls.count('ContentSetDefaultParams')} set-ups, "
              f"{calls.count('ContentPluginUnloading')} unloadings, "
              f"{sum(1 for e in entries if e['call'] == 'ContentGetValueW' and e['code'] == -2)}"
              f" requests answered -2; {time.monotonic() - started:.1f} s", flush=True)
        ok = True
    except Failure as failure:
        route_check("the run", False, failure)
    except subprocess.TimeoutExpired as expired:
        route_check("the run", False, f"timed out: {expired.cmd}")
    finally:
        if not ok and session.display:
            if screenshot(session, failure_shot).returncode == 0:
                print(f"      screenshot at the failure: {failure_shot}")
        session.end()
        if failed or args.keep or args.trace:
            print(f"      work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


