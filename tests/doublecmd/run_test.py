#!/usr/bin/env python3
"""The plugin in the real Double Commander.

Starts Debian's doublecmd-gtk under Xvfb with a configuration of its own
that lists this plugin alone, opens a folder of the sample media in a view
whose columns are all 23 fields (six of them in a unit), and checks, from
what the recording stand-in module logged of every call and answer, that
every field of every file was asked and answered with the type and value
that the command-line host gets from the same module, that no other plugin
module was loaded, that the host neither crashed nor hung, and that closing
it unloaded the plugin and the real module. Saves a screenshot of the view.
Every wait is bounded; the script stops by itself.

Then the routes a user takes through the options dialog, each in a host of
its own that starts with no column of the plugin, driven by keys and clicks:
the plugin added in Plugins WDX (unless an earlier run registered it), a
duration column added in Custom columns through the "+" menu of its field
contents, Save, OK. Each checks that every visible file is then answered as
the command-line host answers, again after a refresh (Ctrl+R), that the
host's set-ups and unloadings of the plugin balance, and saves a screenshot
of the view after the refresh (and one at a failure).

Usage: run_test.py --module avfields.wdx --recorder stage/recorder/avfields.wdx
                   --host avfields-host --media tests/media [--screenshot PNG]
                   [--routes apply,ok,registered|none] [--shots DIR]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_values import date_text  # noqa: E402

# The view's columns: field name, unit (None: the field has no units), and
# the title and width in pixels the view gives them, for a screenshot in
# which every column shows.
COLUMNS = [
    ("duration", None, "duration", 120),
    ("audio codec", None, "audio codec", 92),
    ("video codec", None, "video codec", 92),
    ("overall bitrate", "kbps", "kbps", 52),
    ("video bitrate", "kbps", "video kbps", 82),
    ("audio bitrate", "kbps", "audio kbps", 82),
    ("audio bitrate mode", None, "mode", 50),
    ("audio channels", None, "channels", 72),
    ("audio sampling rate", "kHz", "kHz", 44),
    ("width", None, "width", 52),
    ("height", None, "height", 56),
    ("frame size", None, "frame size", 80),
    ("depth", None, "depth", 52),
    ("aspect ratio", None, "aspect", 56),
    ("frame rate", None, "fps", 60),
    ("video format", "name", "video format", 120),
    ("audio format", "name", "audio format", 116),
    ("video encoded library", None, "encoded library", 214),
    ("video encoded library settings", None, "library settings", 130),
    ("general format", None, "format", 100),
    ("video title", None, "title", 120),
    ("encoded date", None, "encoded date", 196),
    ("recorded date", None, "recorded date", 196),
]
NAME_WIDTH = 176
# The sample files (not folders) that go into the folder the host opens.
LEFT_OUT = {"README.md", "make-samples.sh"}
# Plugin module file names of every kind the host knows.
PLUGIN_SUFFIXES = (".wdx", ".wdx64", ".wcx", ".wcx64", ".wfx", ".wfx64", ".wlx", ".wlx64",
                   ".dsx", ".dsx64")
# The host's own plugins, hidden from it when the system lets the test do so.
HOST_PLUGIN_FOLDER = "/usr/lib/doublecmd/plugins"

# Double Commander 1.0.10 took up to 16 s to show its window on a loaded
# machine: the bound leaves it room.
STARTUP_SECONDS = 90
VALUES_SECONDS = 90
QUIET_SECONDS = 1.5
CLOSE_SECONDS = 30

# The screen: as wide as the view's columns, and tall enough for every file
# (the host asks only for what is visible).
SCREEN_WIDTH = 2560
ROW_PIXELS = 36
FRAME_PIXELS = 270


def screen_size(files):
    return SCREEN_WIDTH, FRAME_PIXELS + ROW_PIXELS * (len(files) + 1)


class Failure(Exception):
    pass


def deadline_wait(what, seconds, ready, interval=0.1):
    """Calls `ready` until it returns a true value or `seconds` have passed."""
    end = time.monotonic() + seconds
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"{what}: not within {seconds} s")
        time.sleep(interval)


def run(command, seconds=30, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=seconds, **kwargs)


# --- What the command-line host answers -------------------------------------

def catalogue(host, module):
    result = run([host, "--plugin", module, "--json"])
    if result.returncode != 0:
        raise Failure(f"avfields-host lists no catalogue: {result.stderr.strip()}")
    listing = json.loads(result.stdout)
    if listing["library"] != "found":
        raise Failure(f"the analysis library is {listing['library']}")
    return listing["fields"]


def columns_of(fields):
    """(field index, unit index, field type, host title) for every column."""
    by_name = {field["name"]: field for field in fields}
    columns = []
    for name, unit, _, _ in COLUMNS:
        field = by_name[name]
        unit_index = field["units"].index(unit) if unit else 0
        title = f"{name} ({unit})" if unit else name
        columns.append((field["index"], unit_index, field["type"], title))
    if sorted(c[0] for c in columns) != list(range(len(fields))):
        raise Failure("the view's columns are not the catalogue's fields")
    return columns


def host_answers(host, module, files):
    command = [host, "--plugin", module, "--json"]
    for name, unit, _, _ in COLUMNS:
        if unit:
            command += ["--unit", f"{name}={unit}"]
    result = run(command + files, seconds=120)
    if result.returncode not in (0, 1):
        raise Failure(f"avfields-host failed: {result.stderr.strip()}")
    return {row["file"]: row["fields"] for row in json.loads(result.stdout)}


# --- What the file manager is given ------------------------------------------

def element(parent, tag, text=None, **attributes):
    child = ET.SubElement(parent, tag, attributes)
    if text is not None:
        child.text = str(text)
    return child


_host_version = None


def run_failed(check, error):
    """Reports what stopped a run: a failure of the host, or a command that
    ran out of time."""
    detail = f"timed out: {error.cmd}" if isinstance(error, subprocess.TimeoutExpired) else error
    check("the run", False, detail)


def end_run(session, work, status, keep):
    """What a run does last, however it went: the host and its display end,
    and the work folder goes unless the run failed or is to be kept."""
    if session is not None:
        session.end()
    if status != 0 or keep:
        print(f"      work folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)


def host_version():
    """The versions the installed host writes into its configuration, as its
    root's attributes: the host's own (DCVersion: "1.0.10", "1.1.22 gamma")
    and the configuration's (ConfigVersion: 13, 15); found once by starting
    it with an empty configuration and ending it, whereupon it saves one. A
    configuration of other versions is taken for one an older host wrote and
    brought up to date: 1.1.22 then registers its own default plugins beside
    the test's."""
    global _host_version
    if _host_version is not None:
        return _host_version
    # Learnt by an earlier script of the same run (tools/run-doublecmd-test).
    given = os.environ.get("AVF_DOUBLECMD_VERSIONS")
    if given:
        _host_version = json.loads(given)
        return _host_version
    work = tempfile.mkdtemp(prefix="avfields-doublecmd-version-")
    session = Session(work)
    try:
        config = os.path.join(work, "config")
        os.makedirs(config)
        session.start_display((1024, 768))
        session.start_manager(config, work, work,
                              session.environment(work, os.devnull, os.devnull))
        window = deadline_wait("the host's main window (to learn its version)",
                               STARTUP_SECONDS, session.main_window, interval=0.3)
        # It saves its configuration as it exits.
        if session.close_manager(window) is None:
            raise Failure("the host, started to learn its version, did not exit")
        path = os.path.join(config, "doublecmd.xml")
        saved = ET.parse(path).getroot() if os.path.exists(path) else None
        version = {key: saved.get(key) for key in ("DCVersion", "ConfigVersion")
                   } if saved is not None else {}
        if not all(version.values()) or not version:
            raise Failure(f"the host saved no configuration with its version in {config}")
    finally:
        session.end()
        shutil.rmtree(work, ignore_errors=True)
    _host_version = version
    print(f"doublecmd: the installed host is version {version['DCVersion']}, "
          f"its configuration version {version['ConfigVersion']}")
    return version


def host_build():
    """(major.minor of the installed host, its toolkit): ("1.0", "gtk"),
    ("1.1", "qt"), ...; for what differs between the builds' dialogs."""
    version = ".".join(host_version()["DCVersion"].split()[0].split(".")[:2])
    binary = os.path.realpath(shutil.which("doublecmd") or "doublecmd")
    owner = run(["dpkg-query", "-S", binary]).stdout.split(":")[0]
    return version, "qt" if owner.endswith("-qt") else "gtk"


def write_configuration(folder, recorder, media, empty, screen):
    """doublecmd.xml that registers the stand-in as the only plugin of any
    kind and opens `media` on the left in the 23-field view, `empty` on the
    right. What it leaves out the host fills with its defaults."""
    root = ET.Element("doublecmd", host_version())
    position = element(element(root, "MainWindow"), "Position", Save="False")
    for tag, value in (("Left", 0), ("Top", 0), ("Width", screen[0]), ("Height", screen[1]),
                       ("PixelsPerInch", 96), ("Maximized", "False"), ("Splitter", 98)):
        element(position, tag, value)

    tabs = element(element(root, "Tabs"), "OpenedTabs")
    for side, path, columns_set in (("Left", media, "avfields"), ("Right", empty, "Default")):
        panel = element(tabs, side)
        element(panel, "ActiveTab", 0)
        view = element(element(panel, "Tab"), "FileView", Type="columns")
        entry = element(element(view, "History"), "Entry", Active="True")
        element(entry, "FileSource", Type="FileSystem")
        element(element(entry, "Paths"), "Path", path.rstrip("/") + "/", Filename="")
        element(element(view, "ColumnsView"), "ColumnsSet", columns_set)

    sets = element(root, "ColumnsSets")
    view = element(sets, "ColumnsSet", UseFrameCursor="False")
    element(view, "Name", "avfields")
    element(view, "CustomView", "False")
    element(view, "FileSystem", "<General>")
    columns = element(view, "Columns")
    for title, function, width in [("name", "[DC().GETFILENAME{}]", NAME_WIDTH)] + [
            (title, f"[Plugin(avfields).{name}{{{unit or ''}}}]", width)
            for name, unit, title, width in COLUMNS]:
        column = element(columns, "Column")
        element(column, "Title", title)
        element(column, "FuncString", function)
        element(column, "Width", width)
        element(column, "Align", 0)

    plugins = element(root, "Plugins")
    for kind in ("DsxPlugins", "WcxPlugins", "WfxPlugins", "WlxPlugins"):
        element(plugins, kind)
    plugin = element(element(plugins, "WdxPlugins"), "WdxPlugin")
    element(plugin, "Name", "avfields")
    element(plugin, "Path", recorder)
    element(plugin, "DetectString")

    ET.ElementTree(root).write(os.path.join(folder, "doublecmd.xml"), encoding="UTF-8",
                               xml_declaration=True)


def write_plain_configuration(folder, media, empty, screen, recorder=None):
    """doublecmd.xml as a new user has it: both panels in the host's own
    Default column set, and no content plugin registered unless `recorder`
    is given (registered in an earlier run, with no column of its own)."""
    write_configuration(folder, recorder or "", media, empty, screen)
    path = os.path.join(folder, "doublecmd.xml")
    tree = ET.parse(path)
    root = tree.getroot()
    for chosen in root.iter("ColumnsSet"):
        if chosen.text == "avfields":
            chosen.text = "Default"
    root.remove(root.find("ColumnsSets"))
    if recorder is None:
        listed = root.find("Plugins/WdxPlugins")
        for plugin in list(listed):
            listed.remove(plugin)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def saved_columns(folder, columns_set="Default"):
    """(title, function, width) of every column of a set in the host's saved
    configuration."""
    root = ET.parse(os.path.join(folder, "doublecmd.xml")).getroot()
    for view in root.iter("ColumnsSet"):
        if view.findtext("Name") == columns_set:
            return [(c.findtext("Title"), c.findtext("FuncString"), c.findtext("Width"))
                    for c in view.iter("Column")]
    return []


def registered_plugins(folder):
    """Every plugin module path that the host's saved configuration names."""
    root = ET.parse(os.path.join(folder, "doublecmd.xml")).getroot()
    plugins = root.find("Plugins")
    return [path.text for path in plugins.iter("Path")] if plugins is not None else []


# --- The run ------------------------------------------------------------------

class Session:
    """Xvfb and the file manager, each in its own process group; both are
    ended, bounded in time, whatever happens."""

    def __init__(self, work):
        self.work = work
        self.xvfb = None
        self.manager = None
        self.display = None
        self.manager_log = os.path.join(work, "doublecmd.out")
        # Of the last close_manager: how many exit keys or clicks it sent,
        # and the seconds from the one the host acted on (the last sent
        # before the host logged its end) to the host's exit.
        self.close_attempts = 0
        self.quit_seconds = None

    def start_display(self, screen):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "xvfb.out"), "w"), start_new_session=True)
        os.close(write_end)
        number = b""
        end = time.monotonic() + STARTUP_SECONDS
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n"):
            if time.monotonic() > end or self.xvfb.poll() is not None:
                raise Failure("Xvfb did not start")
            try:
                number += os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def environment(self, home, log, module):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "GTK_", "LC_"))}
        env.update(HOME=home, DISPLAY=self.display, LANG="C.UTF-8", TZ="UTC", NO_AT_BRIDGE="1",
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   AVF_RECORD_LOG=log, AVF_RECORD_TARGET=module)
        return env

    def start_manager(self, config, media, empty, env, wrapper=()):
        """The file manager, run through `wrapper` (a command prefix) if given."""
        command = ["doublecmd", "--no-splash", f"--config-dir={config}", "-L", media, "-R", empty]
        hidden = hide_host_plugins_command()
        self.hidden_host_plugins = bool(hidden)
        self.manager = subprocess.Popen(hidden + list(wrapper) + command, env=env,
                                        stdin=subprocess.DEVNULL,
                                        stdout=open(self.manager_log, "w"),
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def xdotool(self, *arguments, seconds=10):
        return run(["xdotool", *arguments], seconds=seconds,
                   env={**os.environ, "DISPLAY": self.display})

    def main_window(self):
        # The Qt build has an unmapped window of the same name beside it.
        found = self.xdotool("search", "--onlyvisible", "--name", "^Double Commander")
        windows = found.stdout.split()
        return windows[0] if windows else None

    def close_manager(self, window):
        """Alt+X, the host's own exit key, and where that does nothing the
        exit button, the last of the button bar (Alt+X did nothing now and
        then in the German interface of 1.0.10, and the Qt build of 1.1.22
        without a window manager ignores it until one of its dialogs has
        been open); its exit code, or None if it hung."""
        # Keys sent to a window directly are ignored: they go to the focus.
        end = time.monotonic() + CLOSE_SECONDS
        key = True
        self.close_attempts = 0
        self.quit_seconds = None
        acted = None
        while time.monotonic() < end:
            self.xdotool("windowfocus", "--sync", window)
            if key:
                self.xdotool("key", "alt+x")
            else:
                shown = self.xdotool("getwindowgeometry", "--shell", window)
                place = dict(line.split("=", 1) for line in shown.stdout.split() if "=" in line)
                if all(k in place for k in ("WIDTH", "HEIGHT")):
                    self.xdotool("mousemove", "--window", window,
                                 str(int(place["WIDTH"]) - 40), str(int(place["HEIGHT"]) - 12),
                                 "click", "1")
            sent = time.monotonic()
            self.close_attempts += 1
            key = not key
            # Up to 5 s for this one: the host's log says when it began to
            # quit, so that an ignored key does not count in its quit time.
            attempt_end = min(end, sent + 5)
            while True:
                if acted is None and self.manager_logged("Finished Double Commander"):
                    acted = sent
                code = self.manager.poll()
                if code is not None:
                    self.quit_seconds = time.monotonic() - (acted if acted is not None else sent)
                    return code
                if time.monotonic() >= attempt_end:
                    break
                time.sleep(0.05)
        return None

    def manager_logged(self, line):
        """Whether the file manager wrote `line` to its output."""
        try:
            with open(self.manager_log, errors="replace") as output:
                return any(text.strip() == line for text in output)
        except OSError:
            return False

    def end(self):
        for process in (self.manager, self.xvfb):
            if process is None or process.poll() is not None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    pass


def hide_host_plugins_command():
    """A prefix that runs the host in a mount namespace of its own in which its
    plugin folder is an empty one, where the system allows that; else []."""
    if not os.path.isdir(HOST_PLUGIN_FOLDER) or shutil.which("unshare") is None:
        return []
    probe = run(["unshare", "-m", "sh", "-c",
                 f"mount -t tmpfs -o size=64k,mode=755 none {HOST_PLUGIN_FOLDER}"], seconds=10)
    if probe.returncode != 0:
        return []
    return ["unshare", "-m", "sh", "-c",
            f'mount -t tmpfs -o size=64k,mode=755 none {HOST_PLUGIN_FOLDER} && exec "$@"', "sh"]


def mapped_plugin_modules(pid):
    """Paths of plugin modules of any kind mapped into process `pid`."""
    modules = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            parts = line.split(None, 5)
            if len(parts) == 6 and parts[5].strip().endswith(PLUGIN_SUFFIXES):
                modules.add(parts[5].strip())
    return modules


# --- The log ------------------------------------------------------------------

def read_log(path):
    if not os.path.exists(path):
        return []
    entries = []
    with open(path) as log:
        for line in log:
            if line.endswith("\n"):
                entries.append(json.loads(line))
    return entries


def wide(hex_text):
    return bytes.fromhex(hex_text).decode("utf-16-le", "surrogatepass")


class Checks:
    """The test's checks, each printed as it is made: "ok" or "FAIL" with
    what it found; `results` keeps them in order."""

    def __init__(self):
        self.results = []

    def __call__(self, what, ok, detail=""):
        self.results.append(bool(ok))
        print(f"{'ok  ' if ok else 'FAIL'}  {what}" + ("" if ok else f"\n      {detail}"),
              flush=True)


def decoded(code, hex_value):
    """The answer in the command-line host's JSON form."""
    raw = bytes.fromhex(hex_value)
    if code == 1:
        return int.from_bytes(raw[:4], "little", signed=True)
    if code == 5:
        hours, minutes, seconds = (int.from_bytes(raw[i:i + 2], "little") for i in (0, 2, 4))
        return f"{hours}:{minutes:02}:{seconds:02}"
    if code == 10:
        return date_text(int.from_bytes(raw[:8], "little"))
    if code == 11:
        return raw.decode("utf-16-le", "surrogatepass")
    return None


def value_requests(entries):
    return [e for e in entries if e["call"] == "ContentGetValueW"]


def complete(entries, files, columns):
    """Whether every column of every file has had a request without the delay
    flag (bit 0): the answers the host shows."""
    asked = {(wide(e["path"]), e["field"], e["unit"]) for e in value_requests(entries)
             if not e["flags"] & 1}
    return all((path, field, unit) in asked
               for path in files for field, unit, _, _ in columns)


def check_log(entries, files, columns, reference, check):
    calls = [e["call"] for e in entries]
    check("the stand-in loaded the real module",
          entries and entries[0]["call"] == "load" and entries[0]["loaded"],
          entries[0] if entries else "no log")
    check("the host set the plugin up once, before any request",
          calls.count("ContentSetDefaultParams") == 1 and
          calls.index("ContentSetDefaultParams") < min(
              [i for i, c in enumerate(calls) if c.startswith("ContentGetValue")] or [len(calls)]),
          calls[:5])
    narrow = [e for e in entries if e["call"] == "ContentGetValue"]
    check("the host asked for values by wide names only", not narrow,
          f"{len(narrow)} narrow requests")

    requests = value_requests(entries)
    known = {(field, unit): (kind, title) for field, unit, kind, title in columns}
    wrong = []
    for e in requests:
        path, key = wide(e["path"]), (e["field"], e["unit"])
        if path not in reference or key not in known:
            wrong.append(f"unexpected request {path!r} field {e['field']} unit {e['unit']}")
            continue
        kind, title = known[key]
        if e["flags"] & 1:
            # The host offers to wait; the plugin answers "delayed" at once.
            if e["code"] != 0:
                wrong.append(f"{path}: {title} with the delay flag answered {e['code']}")
            continue
        expected = reference[path].get(title)
        got = decoded(e["code"], e["value"])
        if expected is None:
            wrong.append(f"{os.path.basename(path)}: {title}: no answer of the command-line host")
            continue
        if e["code"] != expected["code"] or got != expected["value"]:
            wrong.append(f"{os.path.basename(path)}: {title}: {e['code']} {got!r} instead of "
                         f"{expected['code']} {expected['value']!r}")
        elif e["code"] > 0 and e["code"] != kind:
            wrong.append(f"{os.path.basename(path)}: {title}: type {e['code']}, field type {kind}")
    answered = {(wide(e["path"]), e["field"], e["unit"]) for e in requests if not e["flags"] & 1}
    missing = [f"{os.path.basename(p)}: {title}" for p in files
               for field, unit, _, title in columns if (p, field, unit) not in answered]
    check(f"every one of the {len(columns)} columns of every one of the {len(files)} files "
          "was asked", not missing, missing[:10])
    check(f"all {len(requests)} answers have the command-line host's type and value",
          not wrong, wrong[:10])
    typed = {e["code"] for e in requests if e["code"] > 0}
    check("the answers include every type the plugin has (number, time, date-time, text)",
          typed == {1, 5, 10, 11}, sorted(typed))

    unloading = [i for i, c in enumerate(calls) if c == "ContentPluginUnloading"]
    after = calls[unloading[0] + 1:] if unloading else []
    check("the host called the plugin's unloading once, after its last request",
          len(unloading) == 1 and not any(c.startswith("Content") for c in after), calls[-4:])
    released = [e for e in entries if e["call"] == "release"]
    check("after it the real module could be released and left the process",
          len(released) == 1 and released[0]["real_module_gone"], released)
    check("the host unloaded the stand-in, or ended with it, without a crash",
          calls[-1:] == ["unload"], calls[-2:])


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
# Every step that waits for the host waits at most this long.
STEP_SECONDS = 15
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


def set_ups(entries):
    return sum(1 for e in entries if e["call"] == "ContentSetDefaultParams")


def answers_since(entries, start, field, unit):
    """The last answer without the delay flag per file, for one column, among
    the log's entries from index `start` on."""
    last = {}
    for e in entries[start:]:
        if e["call"] == "ContentGetValueW" and not e["flags"] & 1 and \
                (e["field"], e["unit"]) == (field, unit):
            last[wide(e["path"])] = e
    return last


def released_wrongly(entries):
    """What is wrong with the releases of the real module in a log: each
    must leave the process, none may be followed by a call before the host's
    next load of the stand-in, and the log must end released."""
    wrong, released = [], False
    for e in entries:
        if e["call"] == "load":
            released = False
        elif e["call"] == "release":
            released = True
            if not e["real_module_gone"]:
                wrong.append(f"at {e['ms']} ms the real module stayed in the process")
        elif released and e["call"].startswith("Content"):
            wrong.append(f"at {e['ms']} ms {e['call']} after the release")
    if not released:
        wrong.append("the real module was not released at the end")
    return wrong


def route_verdict(answers, files, reference, title):
    """What is wrong with one column's answers to the visible files: each
    must be the command-line host's, and some of them values."""
    wrong = []
    if not any(reference[path].get(title, {}).get("code", 0) > 0 for path in files):
        wrong.append(f"the command-line host has no {title} for any file")
    for path in files:
        expected = reference[path].get(title)
        e = answers.get(path)
        if e is None:
            wrong.append(f"{os.path.basename(path)}: not asked")
        elif expected is None:
            wrong.append(f"{os.path.basename(path)}: no answer of the command-line host")
        elif e["code"] != expected["code"] or decoded(e["code"], e["value"]) != expected["value"]:
            wrong.append(f"{os.path.basename(path)}: {e['code']} "
                         f"{decoded(e['code'], e['value'])!r} instead of "
                         f"{expected['code']} {expected['value']!r}")
    return wrong


def screenshot(session, path):
    return run(["import", "-window", "root", path], seconds=30,
               env={**os.environ, "DISPLAY": session.display})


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
        home, config = os.path.join(work, "home"), os.path.join(work, "config")
        media, empty = os.path.join(work, "media"), os.path.join(work, "empty")
        for folder in (home, config, media, empty):
            os.makedirs(folder)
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
        taken = run(["import", "-window", window, shot], seconds=30,
                    env={**os.environ, "DISPLAY": session.display})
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


# --- A folder shown again ---------------------------------------------------

REVISIT_SUBFOLDER = "sub"


def media_opens(trace, media, start=0, threads=None):
    """Opens of files (not folders) in `media` in an strace log, from line
    `start` on, by any thread or by those of `threads`: their number, the
    number of files they opened, and the line count read."""
    prefix = '"' + media.rstrip("/") + "/"
    count, opened = 0, set()
    with open(trace, errors="replace") as lines:
        read = 0
        for read, line in enumerate(lines, 1):
            if read > start and ("openat(" in line or "open(" in line) and prefix in line \
                    and "O_DIRECTORY" not in line and \
                    (threads is None or int(line.split(None, 1)[0]) in threads):
                count += 1
                opened.add(line.split(prefix, 1)[1].split('"', 1)[0])
    return count, len(opened), read


def worker_processes(trace):
    """The processes of the strace log that run the plugin's worker, where
    the library opens the files: those that executed avfields-worker."""
    workers = set()
    with open(trace, errors="replace") as lines:
        for line in lines:
            if "execve(" in line and '/avfields-worker"' in line:
                workers.add(int(line.split(None, 1)[0]))
    return workers


def folder_listed(trace, folder, start):
    """Whether the strace log has, from line `start` on, an open of `folder`
    as a folder."""
    names = ['"' + folder.rstrip("/") + '"', '"' + folder.rstrip("/") + '/"']
    with open(trace, errors="replace") as lines:
        return any(read > start and "O_DIRECTORY" in line and any(n in line for n in names)
                   for read, line in enumerate(lines, 1))


def media_folders(work, samples, extra=()):
    """The home, configuration, media and empty folders in `work`, the media
    folder holding the files of `samples` (but the notes) and `extra`; the
    four and the media files, sorted."""
    home, config = os.path.join(work, "home"), os.path.join(work, "config")
    media, empty = os.path.join(work, "media"), os.path.join(work, "empty")
    for folder in (home, config, media, empty):
        os.makedirs(folder)
    for name in sorted(os.listdir(samples)):
        source = os.path.join(samples, name)
        if name not in LEFT_OUT and os.path.isfile(source):
            shutil.copy(source, media)
    for source in extra:
        shutil.copy(source, media)
    return home, config, media, empty, sorted(os.path.join(media, n) for n in os.listdir(media))


def start_view(session, work, samples, extra, module, recorder, host):
    """Starts the host in `session` on a view of all fields of the media
    folder that media_folders makes; its configuration folder, the media
    files, the columns, the command-line host's answers and the call log."""
    home, config, media, empty, files = media_folders(work, samples, extra)
    columns = columns_of(catalogue(host, module))
    reference = host_answers(host, module, files)
    screen = screen_size(files)
    write_configuration(config, recorder, media, empty, screen)
    log = os.path.join(work, "calls.jsonl")
    session.start_display(screen)
    session.start_manager(config, media, empty, session.environment(home, log, module))
    return config, files, columns, reference, log


def in_work_folder(prefix, what, check, keep, body):
    """Runs `body(work, session)` in a fresh work folder with a session of its
    own; a failure or a time-out there is a failed check "<what>: the run",
    and keeps the folder, as `keep` does."""
    work = tempfile.mkdtemp(prefix=prefix)
    session = Session(work)
    kept = False
    try:
        body(work, session)
        kept = keep
    except Failure as failure:
        check(f"{what}: the run", False, failure)
        kept = True
    except subprocess.TimeoutExpired as expired:
        check(f"{what}: the run", False, f"timed out: {expired.cmd}")
        kept = True
    finally:
        session.end()
        if kept:
            print(f"      work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def run_revisit(args, module, recorder, files, columns, check, expect_no_open):
    """The view of all fields on the sample media, left for a subfolder,
    come back to and refreshed, under strace: how often the media files are
    opened on the first visit and on the second. With `expect_no_open` the
    second visit must open none (the answers are known already)."""
    def body(work, session):
        home, config = os.path.join(work, "home"), os.path.join(work, "config")
        media, empty = os.path.join(work, "media"), os.path.join(work, "empty")
        for folder in (home, config, media, empty, os.path.join(media, REVISIT_SUBFOLDER)):
            os.makedirs(folder)
        for path in files:
            shutil.copy(path, media)
        visible = sorted(os.path.join(media, os.path.basename(p)) for p in files)
        screen = screen_size(files + [REVISIT_SUBFOLDER])
        write_configuration(config, recorder, media, empty, screen)
        log, trace = os.path.join(work, "calls.jsonl"), os.path.join(work, "strace.txt")
        session.start_display(screen)
        session.start_manager(config, media, empty, session.environment(home, log, module),
                              wrapper=["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=open,openat,execve",
                                       "-o", trace])
        window = deadline_wait("the main window", STARTUP_SECONDS, session.main_window)

        def visit(what, start):
            """Waits, bounded, until every column of every file has been asked
            since log line `start` and the log stands still."""
            def ready():
                if session.manager.poll() is not None:
                    raise Failure(f"the host ended (exit {session.manager.returncode})")
                entries = read_log(log)[start:]
                if not complete(entries, visible, columns):
                    return False
                size = os.path.getsize(log)
                time.sleep(QUIET_SECONDS)
                return os.path.getsize(log) == size
            deadline_wait(what, VALUES_SECONDS, ready, interval=0.2)

        visit("the first visit's values", 0)
        # The library's opens: those of the threads that asked the plugin, and
        # of the plugin's workers, where the library runs.
        askers = {e["thread"] for e in value_requests(read_log(log))} | worker_processes(trace)
        first, first_files, lines = media_opens(trace, media, threads=askers)
        # Into the subfolder (the first entry after ".."), and back: the
        # host's keys for the parent folder and for a refresh.
        session.xdotool("windowfocus", "--sync", window)
        session.xdotool("key", "--delay", "100", "Home", "Down", "Return")
        deadline_wait("the subfolder listed", STEP_SECONDS,
                      lambda: folder_listed(trace, os.path.join(media, REVISIT_SUBFOLDER), lines))
        marker, lines = len(read_log(log)), media_opens(trace, media)[2]
        session.xdotool("key", "--delay", "100", "BackSpace")
        deadline_wait("the media folder listed again", STEP_SECONDS,
                      lambda: folder_listed(trace, media, lines))
        session.xdotool("key", "ctrl+r")
        visit("the second visit's values", marker)
        askers = {e["thread"] for e in value_requests(read_log(log))} | worker_processes(trace)
        second, second_files, _ = media_opens(trace, media, lines, askers)
        others = media_opens(trace, media)[0] - media_opens(trace, media, threads=askers)[0]
        print(f"      revisit: opens of the {len(visible)} sample files: {first} of "
              f"{first_files} files on the first visit, {second} of {second_files} files on "
              "the second (after a subfolder, back, Ctrl+R); by other threads of the host: "
              f"{others}", flush=True)
        check("revisit: the first visit's opens of the media files are seen", first_files > 0,
              f"{first} opens")
        if expect_no_open:
            check("revisit: the second visit opens no media file", second == 0,
                  f"{second} opens")
        code = session.close_manager(window)
        check("revisit: the host closed cleanly on its exit key", code == 0, f"exit code {code}")
    in_work_folder("avfields-doublecmd-revisit-", "revisit", check, args.keep, body)


# --- Files that hang the library --------------------------------------------

# How long the workers may take to be gone once the host has quit: far
# beyond what a killed process takes to free its memory on a loaded machine.
WORKER_GONE_SECONDS = 60


def worker_processes_left(module):
    """Processes still running the worker beside `module`."""
    worker = os.path.join(os.path.dirname(module), "avfields-worker")
    left = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == worker:
                    left.append(int(entry))
            except OSError:
                pass
    return left


def run_hanging(args, module, recorder, host, check):
    """The sample media and files on which the library loops for ever, in a
    view of all fields: every good file's values as the command-line host
    gives them, the looping files answered as failed, the host quits on its
    exit key (how long after it, printed) and no worker is left."""
    def prefixed(what, ok, detail=""):
        check("hangs: " + what, ok, detail)
    def body(work, session):
        _, files, columns, reference, log = start_view(
            session, work, args.media, args.hangs, module, recorder, host)
        window = deadline_wait("the main window", STARTUP_SECONDS, session.main_window)

        def filled():
            if session.manager.poll() is not None:
                raise Failure(f"the host ended (exit {session.manager.returncode})")
            return complete(read_log(log), files, columns)
        deadline_wait("every column of every file", VALUES_SECONDS, filled, interval=0.2)
        asked = time.monotonic()
        code = session.close_manager(window)
        # A figure, not judged: the bound is CLOSE_SECONDS, for loaded machines.
        quit = (f"{session.quit_seconds:.1f} s after the exit key it acted on"
                if session.quit_seconds is not None else "not")
        print(f"      hangs: the host quit {quit} ({time.monotonic() - asked:.1f} s after the "
              f"first; {session.close_attempts} exit keys or clicks sent)", flush=True)
        prefixed("the host closed within time on its exit key", code is not None,
                 f"still running after {CLOSE_SECONDS} s")
        prefixed("the host exited cleanly (exit code 0)", code == 0, f"exit code {code}")
        check_log(read_log(log), files, columns, reference, prefixed)
        failed = [os.path.basename(f) for f in files
                  if os.path.basename(f) in {os.path.basename(h) for h in args.hangs}
                  and any(v["code"] != -2 for v in reference[f].values())]
        prefixed("the files that hang the library are answered as failed", not failed, failed)
        # A killed worker that held much memory takes a while to be gone on a
        # loaded machine (the plugin waits for it a bounded time only): the
        # check is that it goes, not how soon.
        end = time.monotonic() + WORKER_GONE_SECONDS
        left = worker_processes_left(module)
        while left and time.monotonic() < end:
            time.sleep(0.2)
            left = worker_processes_left(module)
        prefixed("no worker process is left", not left, left)
    in_work_folder("avfields-doublecmd-hangs-", "hangs", check, args.keep, body)


def add_common_arguments(parser):
    """The options every Double Commander test takes: the modules, the
    command-line host and the samples, and whether to keep the work folder."""
    parser.add_argument("--module", required=True, help="the real avfields.wdx")
    parser.add_argument("--recorder", required=True, help="the recording stand-in module")
    parser.add_argument("--host", required=True, help="the command-line host avfields-host")
    parser.add_argument("--media", required=True, help="the sample media folder")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")


def main():
    if sys.argv[1:] == ["--host-versions"]:
        # For tools/run-doublecmd-test: the versions, learnt once for both
        # scripts, as the last line.
        print(json.dumps(host_version()))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_common_arguments(parser)
    parser.add_argument("--screenshot", help="where to save a PNG of the view")
    parser.add_argument("--routes", default=",".join(ROUTES),
                        help="the options-dialog routes to run after the view of all fields, "
                             "comma-separated, of: " + "; ".join(
                                 f"{k} ({v})" for k, v in ROUTES.items()) + "; or none")
    parser.add_argument("--revisit-expect-no-open", action="store_true",
                        help="a folder shown again must not open its media files again "
                             "(the counts are printed either way)")
    parser.add_argument("--no-revisit", action="store_true",
                        help="leave out the count of opens on a folder shown again")
    parser.add_argument("--hangs", nargs="*", default=[],
                        help="files on which the library loops for ever: shown with the "
                             "samples in a view of their own")
    parser.add_argument("--trace", action="store_true",
                        help="screenshots of the routes' steps in their work folders (kept)")
    parser.add_argument("--shots", help="where the routes' screenshots go (default: the "
                                        "screenshot's folder, else the work folder)")
    args = parser.parse_args()
    routes = [] if args.routes == "none" else args.routes.split(",")
    unknown = [r for r in routes if r not in ROUTES]
    if unknown:
        parser.error(f"unknown route {unknown[0]}")
    module, recorder, host = (os.path.abspath(p) for p in (args.module, args.recorder, args.host))

    check = Checks()
    results = check.results

    work = tempfile.mkdtemp(prefix="avfields-doublecmd-")
    session = Session(work)
    status = 1
    try:
        config, files, columns, reference, log = start_view(
            session, work, args.media, (), module, recorder, host)
        started = time.monotonic()
        def shown():
            if session.manager.poll() is not None:
                raise Failure(f"the host ended at start (exit {session.manager.returncode})")
            return session.main_window()
        window = deadline_wait("the main window", STARTUP_SECONDS, shown)
        print(f"      host window after {time.monotonic() - started:.1f} s"
              + ("" if session.hidden_host_plugins else
                 " (its own plugin folder could not be hidden from it)"), flush=True)

        def filled():
            if session.manager.poll() is not None:
                raise Failure(f"the host ended while filling the view "
                              f"(exit {session.manager.returncode})")
            return complete(read_log(log), files, columns)
        try:
            deadline_wait("every column of every file", VALUES_SECONDS, filled, interval=0.2)
            print(f"      view filled after {time.monotonic() - started:.1f} s", flush=True)
        except Failure as failure:
            check("the host asked for every column of every file", False, failure)

        # Once the log stands still the view has its last values painted.
        def quiet():
            size = os.path.getsize(log)
            time.sleep(QUIET_SECONDS)
            return os.path.getsize(log) == size
        deadline_wait("a quiet host", 20, quiet, interval=0)

        if args.screenshot:
            shot = run(["import", "-window", window, args.screenshot], seconds=30,
                       env={**os.environ, "DISPLAY": session.display})
            check(f"screenshot saved to {args.screenshot}", shot.returncode == 0, shot.stderr)

        loaded = mapped_plugin_modules(session.manager.pid)
        check("no plugin module but the stand-in and the real one was loaded",
              loaded <= {recorder, module} and recorder in loaded, sorted(loaded))

        code = session.close_manager(window)
        check("the host closed within time on its exit key", code is not None,
              f"still running after {CLOSE_SECONDS} s")
        check("the host exited cleanly (exit code 0)", code == 0, f"exit code {code}")
        others = [p for p in registered_plugins(config) if p != recorder]
        check("the host's saved configuration registers no other plugin", not others, others)
        check_log(read_log(log), files, columns, reference, check)
        session.end()

        shots = args.shots or (os.path.dirname(os.path.abspath(args.screenshot))
                               if args.screenshot else work)
        if routes:
            os.makedirs(shots, exist_ok=True)
        for name in routes:
            run_route(name, args, module, recorder, reference, files, check, shots)
        if not args.no_revisit:
            run_revisit(args, module, recorder, files, columns, check,
                        args.revisit_expect_no_open)
        if args.hangs:
            run_hanging(args, module, recorder, host, check)
        status = 0 if all(results) else 1
    except (Failure, subprocess.TimeoutExpired) as error:
        run_failed(check, error)
    finally:
        end_run(session, work, status, args.keep)
    failed = results.count(False)
    print(f"doublecmd: {results.count(True)} passed, {failed} failed")
    return status


if __name__ == "__main__":
    sys.exit(main())
