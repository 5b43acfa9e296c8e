"""The plain host's run read and judged: its values of every sample file
must equal what the command-line host gives through a module of reference.
Shared by the test of the release zips under Wine and the test of the Linux
module."""
import ctypes
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_values import date_text  # noqa: E402

FIELD_COUNT = 23
# A folder name with blanks and characters beyond ASCII and the BMP's Latin part.
MEDIA_FOLDER = "Médias à voir 日本"
NOT_MEDIA = (".md", ".sh")  # the samples' notes and script


class Failures:
    """Counts failures and prints the first forty."""

    def __init__(self):
        self.count = 0

    def __call__(self, message):
        self.count += 1
        if self.count <= 40:
            print("FAIL: " + message)


def stage_media(source, work):
    """Every sample in one folder of MEDIA_FOLDER's name below `work` (the
    numbered pictures side by side too); the folder."""
    folder = os.path.join(work, MEDIA_FOLDER)
    os.makedirs(folder)
    for parent, _, names in os.walk(source):
        for name in names:
            if not name.endswith(NOT_MEDIA):
                shutil.copy(os.path.join(parent, name), folder)
    return folder


def run_plain_host(command, module, media, fail):
    """The catalogue and the values of `command` (the plain host, with its
    emulator) run on `module` over `media`, each as the records it printed;
    a run that does not end with status 0 fails."""
    result = subprocess.run([*command, module, media, "3"], capture_output=True, timeout=240)
    sys.stdout.write(result.stderr.decode("utf-8", "replace"))
    if result.returncode != 0:
        fail(f"the plain host exited with {result.returncode}")
    catalogue, values = [], []
    for line in result.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        (catalogue if "index" in record else values).append(record)
    return catalogue, values


def check_run(catalogue, values, media, fail):
    """Every field and every file in the run, and some value among them."""
    files = {value["file"] for value in values}
    if len(catalogue) != FIELD_COUNT or len(files) != len(os.listdir(media)):
        fail(f"{len(catalogue)} fields and {len(files)} files, not {FIELD_COUNT} and "
             f"{len(os.listdir(media))}")
    if not any(value["code"] > 0 for value in values):
        fail("no field has a value: the library did not work")
    return files


def host_answers(command, media):
    """What `command` (the command-line host, with its emulator and plugin)
    prints as JSON: its catalogue listing, and its rows for the files in
    `media`, each file named by its base name."""
    files = sorted(os.path.join(media, name) for name in os.listdir(media))
    listing = json.loads(subprocess.run([*command, "--json"], capture_output=True, check=True,
                                        timeout=240).stdout)
    result = subprocess.run([*command, "--json", "--details", *files], capture_output=True,
                            timeout=240)
    rows = json.loads(result.stdout)
    for row in rows:
        row["file"] = os.path.basename(row["file"])
    return {"listing": listing, "rows": rows}


def values_of(answers, catalogue, fail):
    """The command-line host's `answers` (host_answers) as
    {(file, field, unit): (code, value)}; its catalogue must be the plain
    host's."""
    listing = answers["listing"]
    reference_catalogue = [(f["name"], f["type"], "|".join(f["units"])) for f in listing["fields"]]
    plain_catalogue = [(f["name"], f["type"], f["units"]) for f in catalogue]
    if reference_catalogue != plain_catalogue:
        fail("the catalogue differs from the reference module's")
    columns = {}
    for index, field in enumerate(listing["fields"]):
        for unit, name in enumerate(field["units"] or [None]):
            columns[field["name"] + (f" ({name})" if name else "")] = (index, unit)
    values = {}
    for row in answers["rows"]:
        for title, answer in row["fields"].items():
            values[(row["file"], *columns[title])] = (answer["code"], answer["value"])
    return values


def reference_values(command, media, catalogue, fail):
    """The values of `command` (the command-line host, with its emulator and
    plugin) for the files in `media`, as values_of gives them."""
    return values_of(host_answers(command, media), catalogue, fail)


def library_version(module):
    """The version ("25.04") of the analysis library that the Linux `module`
    loads: one in its folder, else the system's."""
    beside = os.path.join(os.path.dirname(os.path.abspath(module)), "libmediainfo.so.0")
    library = ctypes.CDLL(beside if os.path.exists(beside) else "libmediainfo.so.0")
    option = library.MediaInfo_Option
    option.restype = ctypes.c_wchar_p
    option.argtypes = [ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_wchar_p]
    answer = option(None, "Info_Version", "") or ""
    found = re.search(r"v?(\d+\.\d+(\.\d+)?)\s*$", answer)
    return found.group(1) if found else answer


def compare(values, expected, fail, plain="plain host", reference="reference"):
    """Each of the plain host's `values` against the `expected` ones, and a
    line that says how many were compared."""
    for value in values:
        key = (value["file"], value["field"], value["unit"])
        got = value["value"]
        if value["code"] == 10:
            got = date_text(got)
        if key not in expected:
            fail(f"{key}: no {reference} value")
        elif (value["code"], got) != expected[key]:
            fail(f"{key}: {plain} {(value['code'], got)}, {reference} {expected[key]}")
    if len(expected) != len(values):
        fail(f"{len(values)} {plain} values, {len(expected)} {reference} ones")
    files = {value["file"] for value in values}
    print(f"{len(values)} values of {len(files)} files compared with the {reference}'s")


def verdict(fail):
    """The exit status of the whole check, said on standard output too."""
    print(f"{fail.count} failed" if fail.count else "all as expected")
    return 1 if fail.count else 0
