"""The host's start and stop, for the tests in the real Double Commander.

What holds: the bounded wait and the bounded command every step uses; Xvfb
and the file manager, each in a process group of its own, started and ended
(`Session`); the host's own plugins hidden from it; what a running host has
loaded; the versions the installed host writes into its configuration; the
work folder of a run and what a run does last; the options every test
takes.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

# Plugin module file names of every kind the host knows.
PLUGIN_SUFFIXES = (".wdx", ".wdx64", ".wcx", ".wcx64", ".wfx", ".wfx64", ".wlx", ".wlx64",
                   ".dsx", ".dsx64")
# The host's own plugins, hidden from it when the system lets the test do so.
HOST_PLUGIN_FOLDER = "/usr/lib/doublecmd/plugins"

# Double Commander 1.0.10 took up to 16 s to show its window on a loaded
# machine: the bound leaves it room. A host run emulated (the ARM64 test,
# tools/run-arm64-doublecmd-test) is some ten times slower: its runner
# widens every bound by AVF_DOUBLECMD_BOUND_FACTOR.
BOUND_FACTOR = float(os.environ.get("AVF_DOUBLECMD_BOUND_FACTOR", "1"))
STARTUP_SECONDS = 90 * BOUND_FACTOR
VALUES_SECONDS = 90 * BOUND_FACTOR
QUIET_SECONDS = 1.5
CLOSE_SECONDS = 30 * BOUND_FACTOR
# Every step that waits for the host waits at most this long: a bound for a
# failure, not a pace (a loaded two-core machine is slow to open dialogs).
STEP_SECONDS = 60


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
    """`command` run to its end, bounded by `seconds`; its output as text."""
    return subprocess.run(command, capture_output=True, text=True, timeout=seconds, **kwargs)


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
        # A display the caller keeps (the ARM64 test's Xvfb, outside the
        # emulated root), as large as every view needs.
        if os.environ.get("AVF_DOUBLECMD_DISPLAY"):
            self.display = os.environ["AVF_DOUBLECMD_DISPLAY"]
            return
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

    def geometry(self, window):
        """(x, y, width, height) of `window`; None once it is gone."""
        shown = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in shown.stdout.split() if "=" in line)
        if not all(key in values for key in ("X", "Y", "WIDTH", "HEIGHT")):
            return None
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def close_manager(self, window):
        """Alt+X, the host's own exit key, and where that does nothing the
        exit button, the last of the button bar (Alt+X did nothing now and
        then in the German interface of 1.0.10, and the Qt build of 1.1.22
        without a window manager ignores it until one of its dialogs has
        been open); its exit code, or None if it hung."""
        # Keys sent to a window directly are ignored: they go to the focus.
        # Alt stays down until the host has quit or the wait below ends: an
        # emulated host reads the modifiers late and takes a short press for X.
        end = time.monotonic() + CLOSE_SECONDS
        key = True
        self.close_attempts = 0
        self.quit_seconds = None
        acted = None
        while time.monotonic() < end:
            self.xdotool("windowfocus", "--sync", window)
            held = key
            if key:
                self.xdotool("keydown", "alt", "key", "x")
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
            try:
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
            finally:
                if held:
                    self.xdotool("keyup", "alt")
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


def as_user_command(account):
    """A prefix that runs a command as the user of the `pwd` entry `account`,
    with that user's group alone (no supplementary groups, no capability
    kept): the host's start after the root-only steps before it."""
    return ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
            "--clear-groups", "--inh-caps=-all", "--"]


def process_owner(pid):
    """(real, effective, saved and file-system uids, the same four gids, the
    supplementary groups) of process `pid`, from its status; None once it has
    gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)
    except OSError:
        return None
    return (tuple(map(int, fields["Uid"].split())), tuple(map(int, fields["Gid"].split())),
            tuple(map(int, fields.get("Groups", "").split())))


def mapped_plugin_modules(pid):
    """Paths of plugin modules of any kind mapped into process `pid`."""
    modules = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            parts = line.split(None, 5)
            if len(parts) == 6 and parts[5].strip().endswith(PLUGIN_SUFFIXES):
                modules.add(parts[5].strip())
    return modules


def session_of(pid):
    """The session id of process `pid`, from its stat; None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # After the name in parentheses, which may hold anything: the
            # state, the parent, the process group, then the session.
            return int(stat.read().rsplit(")", 1)[1].split()[3])
    except (OSError, IndexError, ValueError):
        return None


def worker_processes_left(module, session):
    """Processes still running the worker beside `module` in the host's
    session `session` (the host starts as its leader and its workers keep
    it, also once orphaned; another run's workers on the same machine are
    not the host's): by their program file, or, for one that qemu-user runs
    through binfmt_misc (whose program file is the emulator's), by the
    worker's name after the emulator's."""
    worker = os.path.join(os.path.dirname(module), "avfields-worker")
    left = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if session_of(entry) != session:
                    continue
                program = os.readlink(f"/proc/{entry}/exe")
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")
                emulated = (os.path.basename(program).startswith("qemu-")
                            and arguments[1:2] == [worker.encode()])
                if program == worker or emulated:
                    left.append(int(entry))
            except OSError:
                pass
    return left


def screenshot(session, path, window="root"):
    """A PNG of `window` (by default the whole screen) of the session's
    display saved to `path`; the command's result."""
    return run(["import", "-window", window, path], seconds=30,
               env={**os.environ, "DISPLAY": session.display})


def work_folders(work):
    """The home, configuration, media and empty folders of a run, made in
    `work`."""
    folders = [os.path.join(work, name) for name in ("home", "config", "media", "empty")]
    for folder in folders:
        os.makedirs(folder)
    return folders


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


def add_common_arguments(parser):
    """The options every Double Commander test takes: the modules, the
    command-line host and the samples, and whether to keep the work folder."""
    parser.add_argument("--module", required=True, help="the real avfields.wdx")
    parser.add_argument("--recorder", required=True, help="the recording stand-in module")
    parser.add_argument("--host", required=True, help="the command-line host avfields-host")
    parser.add_argument("--media", required=True, help="the sample media folder")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")

