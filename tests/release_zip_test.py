#!/usr/bin/env python3
"""A release zip as a Total Commander user meets it: unpacked into a plugin
folder laid out like Total Commander's, under a path with spaces and
non-ASCII characters, and driven by the independent plain-C host with the
real MediaInfo.dll from the zip. Every value of every sample file must equal
what the Linux module gives for the same file.

release_zip_test.py --zip ZIP --host PLAIN_HOST --media FOLDER --work FOLDER
                    --language-file AVFIELDS_LNG [--linux-host AVFIELDS_HOST]
The plain host runs under $AVF_HOST_EMULATOR (Wine)."""
import argparse
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

LICENCES = ["MediaInfoLib-License.txt", "ZenLib-License.txt", "zlib-License.txt",
            "mingw-w64-runtime-License.txt"]
# Total Commander's automatic install puts the plugin here, below its own folder.
PLUGIN_FOLDER = ["Program Files", "Total Commander ü 日本", "plugins", "wdx", "avfields"]
MEDIA_FOLDER = "Médias à voir 日本"
NOT_MEDIA = (".md", ".sh")  # the samples' notes and script


def windows_path(path):
    """The name Wine gives a Unix path: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def date_text(ticks):
    """A host date-time as the Linux command-line host prints it."""
    instant = datetime.datetime(1601, 1, 1) + datetime.timedelta(seconds=ticks // 10_000_000)
    return instant.strftime("%Y-%m-%d %H:%M:%S UTC")


class Failures:
    def __init__(self):
        self.count = 0

    def __call__(self, message):
        self.count += 1
        if self.count <= 40:
            print("FAIL: " + message)


def check_zip(archive, language_file, fail):
    names = sorted(archive.namelist())
    modules = [name for name in names if re.fullmatch(r"avfields\.wdx(64)?", name)]
    expected = sorted(modules + ["MediaInfo.dll", "avfields.lng", "pluginst.inf", "readme.txt"] +
                      LICENCES)
    if len(modules) != 1 or names != expected:
        fail(f"the zip holds {names}, not one module with {expected[1:]}")
        return None
    inf = archive.read("pluginst.inf").decode("ascii")
    for line in ["type=wdx", "file=" + modules[0], "defaultdir=avfields"]:
        if line not in inf.splitlines():
            fail(f"pluginst.inf lacks {line!r}")
    readme = archive.read("readme.txt").decode("ascii")
    if not re.search(r"MediaInfo\.dll \d+\.\d+", readme):
        fail("readme.txt names no MediaInfo.dll version")
    if "Windows Vista or later" not in readme:
        fail("readme.txt does not state the minimum Windows version")
    # The host finds the language file by the module's name without its
    # extension, beside it; it is the one the build wrote (and tested).
    with open(language_file, "rb") as built:
        if archive.read("avfields.lng") != built.read():
            fail(f"avfields.lng differs from {language_file}")
    return modules[0]


def stage_media(source, work):
    """Every sample in one folder (the numbered pictures side by side too)."""
    folder = os.path.join(work, MEDIA_FOLDER)
    os.makedirs(folder)
    for parent, _, names in os.walk(source):
        for name in names:
            if not name.endswith(NOT_MEDIA):
                shutil.copy(os.path.join(parent, name), folder)
    return folder


def run_plain_host(host, module, media, fail):
    emulator = os.environ.get("AVF_HOST_EMULATOR", "").split()
    result = subprocess.run([*emulator, host, windows_path(module), windows_path(media), "3"],
                            capture_output=True)
    sys.stdout.write(result.stderr.decode("utf-8", "replace"))
    if result.returncode != 0:
        fail(f"the plain host exited with {result.returncode}")
    catalogue, values = [], []
    for line in result.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        (catalogue if "index" in record else values).append(record)
    return catalogue, values


def linux_values(linux_host, media, catalogue, fail):
    """The Linux module's values as {(file, field, unit): (code, value)}."""
    files = sorted(os.path.join(media, name) for name in os.listdir(media))
    listing = json.loads(subprocess.run([linux_host, "--json"], capture_output=True,
                                        check=True).stdout)
    linux_catalogue = [(f["name"], f["type"], "|".join(f["units"])) for f in listing["fields"]]
    windows_catalogue = [(f["name"], f["type"], f["units"]) for f in catalogue]
    if linux_catalogue != windows_catalogue:
        fail("the catalogue differs from the Linux module's")
    columns = {}
    for index, field in enumerate(listing["fields"]):
        for unit, name in enumerate(field["units"] or [None]):
            columns[field["name"] + (f" ({name})" if name else "")] = (index, unit)
    result = subprocess.run([linux_host, "--json", "--details", *files], capture_output=True)
    values = {}
    for row in json.loads(result.stdout):
        name = os.path.basename(row["file"])
        for title, answer in row["fields"].items():
            values[(name, *columns[title])] = (answer["code"], answer["value"])
    return values


def main():
    parser = argparse.ArgumentParser()
    for option in ["--zip", "--host", "--media", "--work", "--language-file"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--linux-host", default="")
    args = parser.parse_args()
    fail = Failures()

    shutil.rmtree(args.work, ignore_errors=True)
    plugin_folder = os.path.join(args.work, *PLUGIN_FOLDER)
    os.makedirs(plugin_folder)
    with zipfile.ZipFile(args.zip) as archive:
        module = check_zip(archive, args.language_file, fail)
        if module is None:
            return 1
        archive.extractall(plugin_folder)
    media = stage_media(args.media, args.work)

    catalogue, values = run_plain_host(args.host, os.path.join(plugin_folder, module), media, fail)
    files = {value["file"] for value in values}
    if len(catalogue) != 23 or len(files) != len(os.listdir(media)):
        fail(f"{len(catalogue)} fields and {len(files)} files, not 23 and {len(os.listdir(media))}")
    if not any(value["code"] > 0 for value in values):
        fail("no field has a value: the library did not work")

    if not args.linux_host:
        print(f"{len(values)} values of {len(files)} files; no Linux host given to compare with")
    else:
        expected = linux_values(args.linux_host, media, catalogue, fail)
        for value in values:
            key = (value["file"], value["field"], value["unit"])
            got = value["value"]
            if value["code"] == 10:
                got = date_text(got)
            if key not in expected:
                fail(f"{key}: no Linux value")
            elif (value["code"], got) != expected[key]:
                fail(f"{key}: Windows {(value['code'], got)}, Linux {expected[key]}")
        if len(expected) != len(values):
            fail(f"{len(values)} Windows values, {len(expected)} Linux ones")
        print(f"{len(values)} values of {len(files)} files compared with the Linux module's")
    print(f"{fail.count} failed" if fail.count else "all as expected")
    return 1 if fail.count else 0


if __name__ == "__main__":
    sys.exit(main())
