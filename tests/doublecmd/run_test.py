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

Usage: run_test.py --module avfields.wdx --recorder stage/recorder/avfields.wdx
                   --host avfields-host --media tests/media [--screenshot PNG]
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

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

STARTUP_SECONDS = 30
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


def write_configuration(folder, recorder, media, empty, screen):
    """doublecmd.xml that registers the stand-in as the only plugin of any
    kind and opens `media` on the left in the 23-field view, `empty` on the
    right. What it leaves out the host fills with its defaults."""
    root = ET.Element("doublecmd", DCVersion="1.0.10", ConfigVersion="13")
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

    def start_manager(self, config, media, empty, env):
        command = ["doublecmd", "--no-splash", f"--config-dir={config}", "-L", media, "-R", empty]
        hidden = hide_host_plugins_command()
        self.hidden_host_plugins = bool(hidden)
        self.manager = subprocess.Popen(hidden + command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=open(self.manager_log, "w"),
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def xdotool(self, *arguments, seconds=10):
        return run(["xdotool", *arguments], seconds=seconds,
                   env={**os.environ, "DISPLAY": self.display})

    def main_window(self):
        found = self.xdotool("search", "--name", "^Double Commander")
        windows = found.stdout.split()
        return windows[0] if windows else None

    def close_manager(self, window):
        """Alt+X, the host's own exit key; its exit code, or None if it hung."""
        # Keys sent to a window directly are ignored: they go to the focus.
        end = time.monotonic() + CLOSE_SECONDS
        while time.monotonic() < end:
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("key", "alt+x")
            try:
                return self.manager.wait(timeout=min(5, max(0.1, end - time.monotonic())))
            except subprocess.TimeoutExpired:
                pass
        return None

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


def decoded(code, hex_value):
    """The answer in the command-line host's JSON form."""
    raw = bytes.fromhex(hex_value)
    if code == 1:
        return int.from_bytes(raw[:4], "little", signed=True)
    if code == 5:
        hours, minutes, seconds = (int.from_bytes(raw[i:i + 2], "little") for i in (0, 2, 4))
        return f"{hours}:{minutes:02}:{seconds:02}"
    if code == 10:
        ticks = int.from_bytes(raw[:8], "little")
        instant = datetime.datetime(1601, 1, 1) + datetime.timedelta(seconds=ticks // 10**7)
        return instant.strftime("%Y-%m-%d %H:%M:%S UTC")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module", required=True, help="the real avfields.wdx")
    parser.add_argument("--recorder", required=True, help="the recording stand-in module")
    parser.add_argument("--host", required=True, help="the command-line host avfields-host")
    parser.add_argument("--media", required=True, help="the sample media folder")
    parser.add_argument("--screenshot", help="where to save a PNG of the view")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    module, recorder, host = (os.path.abspath(p) for p in (args.module, args.recorder, args.host))

    results = []

    def check(what, ok, detail=""):
        results.append(bool(ok))
        print(f"{'ok  ' if ok else 'FAIL'}  {what}" + ("" if ok else f"\n      {detail}"),
              flush=True)

    work = tempfile.mkdtemp(prefix="avfields-doublecmd-")
    session = Session(work)
    status = 1
    try:
        home, config = os.path.join(work, "home"), os.path.join(work, "config")
        media, empty = os.path.join(work, "media"), os.path.join(work, "empty")
        for folder in (home, config, media, empty):
            os.makedirs(folder)
        for name in sorted(os.listdir(args.media)):
            source = os.path.join(args.media, name)
            if name not in LEFT_OUT and os.path.isfile(source):
                shutil.copy(source, media)
        files = sorted(os.path.join(media, name) for name in os.listdir(media))

        fields = catalogue(host, module)
        columns = columns_of(fields)
        reference = host_answers(host, module, files)
        screen = screen_size(files)
        write_configuration(config, recorder, media, empty, screen)
        log = os.path.join(work, "calls.jsonl")

        session.start_display(screen)
        session.start_manager(config, media, empty, session.environment(home, log, module))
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
        status = 0 if all(results) else 1
    except Failure as failure:
        check("the run", False, failure)
    except subprocess.TimeoutExpired as expired:
        check("the run", False, f"timed out: {expired.cmd}")
    finally:
        session.end()
        if status != 0 or args.keep:
            print(f"      work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    failed = results.count(False)
    print(f"doublecmd: {results.count(True)} passed, {failed} failed")
    return status


if __name__ == "__main__":
    sys.exit(main())
