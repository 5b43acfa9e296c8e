"""The checks of the tests in the real Double Commander: what the command-line
host answers (the reference every cell must equal), the recording stand-in's
log of calls and answers read and judged, and the strace log's opens of the
media files.
"""

import json
import os
import sys

from host_config import COLUMNS
from host_session import Failure, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_values import date_text  # noqa: E402

# --- What the command-line host answers -------------------------------------

def catalogue(host, module):
    """The catalogue's fields as the command-line host lists them; a Failure
    when it lists none or has no library."""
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


def host_answers(host, module, files, prefix=()):
    """{file: {column title: {"code", "value"}}}: what the command-line host
    answers for `files` in the view's columns and units, run through `prefix`
    (a command prefix: as another user) if given."""
    command = [*prefix, host, "--plugin", module, "--json"]
    for name, unit, _, _ in COLUMNS:
        if unit:
            command += ["--unit", f"{name}={unit}"]
    result = run(command + files, seconds=120)
    if result.returncode not in (0, 1):
        raise Failure(f"avfields-host failed: {result.stderr.strip()}")
    return {row["file"]: row["fields"] for row in json.loads(result.stdout)}


# --- The stand-in's log of calls and answers -----------------------------------

def read_log(path):
    """The log's entries written whole so far; none before it exists."""
    if not os.path.exists(path):
        return []
    entries = []
    with open(path) as log:
        for line in log:
            if line.endswith("\n"):
                entries.append(json.loads(line))
    return entries


def wide(hex_text):
    """The text of a logged UTF-16LE value in hex."""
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
    """The log's requests for a value by wide name."""
    return [e for e in entries if e["call"] == "ContentGetValueW"]


def complete(entries, files, columns):
    """Whether every column of every file has had a request without the delay
    flag (bit 0): the answers the host shows."""
    asked = {(wide(e["path"]), e["field"], e["unit"]) for e in value_requests(entries)
             if not e["flags"] & 1}
    return all((path, field, unit) in asked
               for path in files for field, unit, _, _ in columns)


def view_filled(session, log, files, columns, ended="the host ended"):
    """A test for a bounded wait: whether every column of every file has been
    asked (see `complete`); a Failure, starting with `ended`, once the host
    has ended."""
    def filled():
        if session.manager.poll() is not None:
            raise Failure(f"{ended} (exit {session.manager.returncode})")
        return complete(read_log(log), files, columns)
    return filled


def misanswered(entry, expected):
    """What is wrong with a logged answer against the command-line host's
    `expected` one: "" if nothing, else what it was and what it should be."""
    got = decoded(entry["code"], entry["value"])
    if entry["code"] == expected["code"] and got == expected["value"]:
        return ""
    return f"{entry['code']} {got!r} instead of {expected['code']} {expected['value']!r}"


def check_log(entries, files, columns, reference, check):
    """The checks of a whole log of the view of all fields: the stand-in's
    load, one set-up before any request, every column of every file asked and
    answered as the command-line host answers, every type among the answers,
    the unloading last and the real module gone."""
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
        if expected is None:
            wrong.append(f"{os.path.basename(path)}: {title}: no answer of the command-line host")
            continue
        differs = misanswered(e, expected)
        if differs:
            wrong.append(f"{os.path.basename(path)}: {title}: {differs}")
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


def set_ups(entries):
    """How often the host set the plugin up."""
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
        elif misanswered(e, expected):
            wrong.append(f"{os.path.basename(path)}: {misanswered(e, expected)}")
    return wrong


# --- The strace log: the opens of the media files ------------------------------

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


