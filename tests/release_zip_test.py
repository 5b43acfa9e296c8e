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
import os
import re
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_host"))
from compare import (Failures, check_run, compare, reference_values, run_plain_host,  # noqa: E402
                     stage_media, verdict)

LICENCES = ["MediaInfoLib-License.txt", "ZenLib-License.txt", "zlib-License.txt",
            "mingw-w64-runtime-License.txt"]
# Total Commander's automatic install puts the plugin here, below its own folder.
PLUGIN_FOLDER = ["Program Files", "Total Commander ü 日本", "plugins", "wdx", "avfields"]


def windows_path(path):
    """The name Wine gives a Unix path: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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

    emulator = os.environ.get("AVF_HOST_EMULATOR", "").split()
    catalogue, values = run_plain_host([*emulator, args.host],
                                       windows_path(os.path.join(plugin_folder, module)),
                                       windows_path(media), fail)
    files = check_run(catalogue, values, media, fail)

    if not args.linux_host:
        print(f"{len(values)} values of {len(files)} files; no Linux host given to compare with")
    else:
        # The Linux command-line host with the module beside it.
        expected = reference_values([args.linux_host], media, catalogue, fail)
        compare(values, expected, fail, "Windows", "Linux module")
    return verdict(fail)


if __name__ == "__main__":
    sys.exit(main())
