"""The runs on a view of the sample media: the view of all fields (every cell
answered as the command-line host answers, the plugin unloaded last), the
folder shown again (how often the library opens its files), and the samples
with files on which the library loops for ever (the host still quits), and
the samples with files the user may not read, in a host run as an ordinary
user.
"""

import os
import pwd
import shutil
import time

from checks import (catalogue, check_log, columns_of, complete, folder_listed, host_answers,
                    media_opens, read_log, value_requests, view_filled, wide, worker_processes)
from host_config import registered_plugins, screen_size, write_configuration
from host_session import (CLOSE_SECONDS, Failure, QUIET_SECONDS, STARTUP_SECONDS, STEP_SECONDS,
                          VALUES_SECONDS, as_user_command, deadline_wait, in_work_folder,
                          mapped_plugin_modules, process_owner, screenshot, work_folders,
                          worker_processes_left)

# The sample files (not folders) that go into the folder the host opens.
LEFT_OUT = {"README.md", "make-samples.sh"}


# --- The view of all fields ----------------------------------------------------

def media_folders(work, samples, extra=()):
    """The home, configuration, media and empty folders in `work`, the media
    folder holding the files of `samples` (but the notes) and `extra`; the
    four and the media files, sorted."""
    home, config, media, empty = work_folders(work)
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


def wait_quiet(log):
    """Waits, bounded, until the call log stands still: the view then has
    its last values painted."""
    def quiet():
        size = os.path.getsize(log)
        time.sleep(QUIET_SECONDS)
        return os.path.getsize(log) == size
    deadline_wait("a quiet host", 20, quiet, interval=0)


def run_all_fields(args, session, work, module, recorder, host, check):
    """The view of all fields on the sample media in `session`: the host's
    start, every column of every file asked, a screenshot (`args.screenshot`),
    no other plugin module loaded, the exit key, and the call log judged
    against the command-line host's answers; the media files, the columns and
    those answers, for the runs after it."""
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

    filled = view_filled(session, log, files, columns, "the host ended while filling the view")
    try:
        deadline_wait("every column of every file", VALUES_SECONDS, filled, interval=0.2)
        print(f"      view filled after {time.monotonic() - started:.1f} s", flush=True)
    except Failure as failure:
        check("the host asked for every column of every file", False, failure)

    wait_quiet(log)

    if args.screenshot:
        shot = screenshot(session, args.screenshot, window)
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
    return files, columns, reference


# --- A folder shown again ------------------------------------------------------

REVISIT_SUBFOLDER = "sub"


def run_revisit(args, module, recorder, files, columns, check, expect_no_open):
    """The view of all fields on the sample media, left for a subfolder,
    come back to and refreshed, under strace: how often the media files are
    opened on the first visit and on the second. With `expect_no_open` the
    second visit must open none (the answers are known already)."""
    def body(work, session):
        home, config, media, empty = work_folders(work)
        os.makedirs(os.path.join(media, REVISIT_SUBFOLDER))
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


def check_no_worker_left(module, session, check):
    """Once the host has quit: no worker of `module` is left. A killed
    worker that held much memory takes a while to be gone on a loaded
    machine (the plugin waits for it a bounded time only): the check is that
    it goes, not how soon."""
    end = time.monotonic() + WORKER_GONE_SECONDS
    left = worker_processes_left(module, session.manager.pid)
    while left and time.monotonic() < end:
        time.sleep(0.2)
        left = worker_processes_left(module, session.manager.pid)
    check("no worker process is left", not left, left)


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
        check_no_worker_left(module, session, prefixed)
    in_work_folder("avfields-doublecmd-hangs-", "hangs", check, args.keep, body)


# --- The host as an ordinary user, with files it may not read -------------------

# The user the host runs as: one every Debian system has, a fresh minimal
# root too; it owns none of the test's files but those given to it below.
UNPRIVILEGED_USER = "nobody"
# The sample the files the user may not read are copies of.
UNREADABLE_SAMPLE = "h264_aac.mp4"


def unreadable_entries(media, sample, account):
    """In `media`: a copy of `sample` with mode 000 that `account` owns (its
    owner may not read it either), one of root's with mode 600, and a folder
    of root's with mode 700 holding a copy, which `account` may not enter;
    the two files' paths and the folder's."""
    own = os.path.join(media, "unreadable-000.mp4")
    others = os.path.join(media, "unreadable-root-600.mp4")
    folder = os.path.join(media, "unenterable")
    for path, mode in ((own, 0o000), (others, 0o600)):
        shutil.copy(sample, path)
        os.chmod(path, mode)
    os.chown(own, account.pw_uid, account.pw_gid)
    os.mkdir(folder)
    shutil.copy(sample, folder)
    os.chmod(folder, 0o700)
    return [own, others], folder


def hand_over(account, work, home, config, log):
    """The run's work folder made passable for `account`, and its home (with
    the folders the host's environment names in it, and a runtime folder:
    without one the host cannot make its instance pipe), its configuration
    folder (with what is in it) and the stand-in's call log made its own:
    the host writes there and nowhere else; the runtime folder's path."""
    os.chmod(work, 0o755)
    open(log, "a").close()
    runtime = os.path.join(home, ".runtime")
    for folder in (".config", ".local/share", ".cache", ".runtime"):
        os.makedirs(os.path.join(home, folder), mode=0o700)
    for top in (home, config):
        for folder, _, names in os.walk(top):
            for path in [folder] + [os.path.join(folder, n) for n in names]:
                os.chown(path, account.pw_uid, account.pw_gid)
    os.chown(log, account.pw_uid, account.pw_gid)
    return runtime


def owned_by(account):
    """What process_owner reads for a process of `account` alone: its uid
    and gid four times over, no supplementary group."""
    return (account.pw_uid,) * 4, (account.pw_gid,) * 4, ()


def run_unprivileged(args, module, recorder, host, check):
    """The view of all fields, the host and its workers run as an ordinary
    user, on the sample media and files that user may not read: every
    readable file answered as the command-line host (as root) answers it, the
    unreadable ones as failed (-2) on every field, as the command-line host
    run as that user answers them; the host quits cleanly on its exit key,
    nothing of it ran as root, and no worker is left."""
    def prefixed(what, ok, detail=""):
        check("unprivileged: " + what, ok, detail)
    def body(work, session):
        account = pwd.getpwnam(UNPRIVILEGED_USER)
        as_user = as_user_command(account)
        home, config, media, empty, readable = media_folders(work, args.media)
        unreadable, folder = unreadable_entries(
            media, os.path.join(args.media, UNREADABLE_SAMPLE), account)
        files = sorted(readable + unreadable)
        columns = columns_of(catalogue(host, module))
        reference = host_answers(host, module, readable)
        denied = host_answers(host, module, unreadable + [folder], prefix=as_user)
        not_failed = [f"{os.path.basename(p)}: {title} {answer}" for p in denied
                      for title, answer in denied[p].items() if answer["code"] != -2]
        prefixed(f"the command-line host as {UNPRIVILEGED_USER} answers -2 on every field of "
                 "the files it may not read and of the folder it may not enter",
                 sorted(denied) == sorted(unreadable + [folder]) and not not_failed,
                 not_failed[:5] or sorted(denied))
        reference.update(denied)

        screen = screen_size(files + [folder])
        write_configuration(config, recorder, media, empty, screen)
        log = os.path.join(work, "calls.jsonl")
        runtime = hand_over(account, work, home, config, log)
        session.start_display(screen)
        session.start_manager(config, media, empty,
                              {**session.environment(home, log, module),
                               "XDG_RUNTIME_DIR": runtime}, wrapper=as_user)
        def shown():
            if session.manager.poll() is not None:
                raise Failure(f"the host ended at start (exit {session.manager.returncode})")
            return session.main_window()
        window = deadline_wait("the main window", STARTUP_SECONDS, shown)
        owner = process_owner(session.manager.pid)
        prefixed(f"the host runs as {UNPRIVILEGED_USER} alone (uids, gids, no other group)",
                 owner == owned_by(account), owner)

        # The plugin's workers, seen while the view fills: whose they are.
        workers = {}
        def filled():
            for pid in worker_processes_left(module, session.manager.pid):
                seen = process_owner(pid)
                if seen is not None:
                    workers.setdefault(pid, seen)
            if session.manager.poll() is not None:
                raise Failure(f"the host ended while filling the view "
                              f"(exit {session.manager.returncode})")
            return complete(read_log(log), files, columns)
        deadline_wait("every column of every file", VALUES_SECONDS, filled, interval=0.2)
        if args.screenshot:
            wait_quiet(log)
            path = os.path.join(os.path.dirname(os.path.abspath(args.screenshot)),
                                os.path.basename(args.screenshot).replace("columns",
                                                                          "unprivileged"))
            shot = screenshot(session, path, window)
            prefixed(f"screenshot saved to {path}", shot.returncode == 0, shot.stderr)
        rooted = {pid: seen for pid, seen in workers.items() if seen != owned_by(account)}
        prefixed(f"the plugin's workers run as {UNPRIVILEGED_USER} alone "
                 f"({len(workers)} seen)", workers and not rooted, rooted or "none seen")
        # What a worker cannot give up it says on its standard error, which is
        # the host's.
        prefixed(f"the workers confined themselves wholly as {UNPRIVILEGED_USER}",
                 not session.manager_logged("avfields-worker: confined, but without:"),
                 f"see {session.manager_log}")

        code = session.close_manager(window)
        prefixed("the host closed within time on its exit key", code is not None,
                 f"still running after {CLOSE_SECONDS} s")
        prefixed("the host exited cleanly (exit code 0)", code == 0, f"exit code {code}")
        entries = read_log(log)
        check_log(entries, files, columns, reference, prefixed)
        answered = [e for e in value_requests(entries)
                    if wide(e["path"]) in unreadable and not e["flags"] & 1]
        wrong = [f"{os.path.basename(wide(e['path']))}: field {e['field']} answered {e['code']}"
                 for e in answered if e["code"] != -2]
        asked = {(wide(e["path"]), e["field"], e["unit"]) for e in answered}
        prefixed(f"all {len(asked)} cells of the {len(unreadable)} files the user may not read "
                 "were asked and answered -2 (file error): shown empty",
                 len(asked) == len(unreadable) * len(columns) and not wrong, wrong[:10])
        # The host asks for a folder's cells too: so the folder was listed.
        inside = [e for e in value_requests(entries) if not e["flags"] & 1
                  and wide(e["path"]) == folder]
        prefixed(f"the folder {UNPRIVILEGED_USER} may not enter is listed, its "
                 f"{len(columns)} cells asked and answered -2",
                 {(e["field"], e["unit"]) for e in inside} == {c[:2] for c in columns}
                 and all(e["code"] == -2 for e in inside),
                 sorted({(e["field"], e["code"]) for e in inside}))
        check_no_worker_left(module, session, prefixed)
    in_work_folder("avfields-doublecmd-unprivileged-", "unprivileged", check, args.keep, body)
