#!/usr/bin/env python3
"""The release zip as a Total Commander user meets it: unpacked once into a
plugin folder laid out like Total Commander's, under a path with spaces and
non-ASCII characters, and driven from that one folder by the independent
plain-C host of each architecture: the 32-bit host loads avfields.wdx, the
64-bit one avfields.wdx64, each with its own library from the zip. Every value
of every sample file must equal what the Linux module gives for the same file
with the same library version: the Linux command-line host's, when its
library is of the zip's version, else the recording of the Linux module's
answers with that version (tests/reference_values_test.py); without either,
the test fails, as values of two library versions differ here and there.

release_zip_test.py --zip ZIP --host32 PLAIN_HOST --host64 PLAIN_HOST
                    --media FOLDER --work FOLDER --language-file AVFIELDS_LNG
                    --version PROJECT_VERSION --recordings FOLDER
                    [--linux-host AVFIELDS_HOST]
The plain hosts run under $AVF_HOST_EMULATOR (Wine)."""
import argparse
import json
import os
import re
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_host"))
from compare import (Failures, check_run, compare, host_answers,  # noqa: E402
                     library_version as library_version_of, run_plain_host, stage_media,
                     values_of, verdict)

# What Total Commander reads (pluginst.inf), the shared files, and each
# architecture's module and library: (plain host option, module, library).
SHARED = ["avfields.lng", "pluginst.inf", "readme.txt", "avfields-License.txt",
          "MediaInfoLib-License.txt", "ZenLib-License.txt", "zlib-License.txt",
          "mingw-w64-runtime-License.txt"]
ARCHITECTURES = [("host32", "avfields.wdx", "MediaInfo.dll", "avfields-worker.exe"),
                 ("host64", "avfields.wdx64", "MediaInfo64.dll", "avfields-worker64.exe")]
# Total Commander's automatic install puts the plugin here, below its own folder.
PLUGIN_FOLDER = ["Program Files", "Total Commander ü 日本", "plugins", "wdx", "avfields"]


def windows_path(path):
    """The name Wine gives a Unix path: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check_zip(archive, language_file, version, fail):
    """The zip's file list and texts; the library version its readme names."""
    names = sorted(archive.namelist())
    expected = sorted(SHARED + [name for _, module, library, worker in ARCHITECTURES
                                for name in (module, library, worker)])
    if names != expected:
        fail(f"the zip holds {names}, not {expected}")
    inf = archive.read("pluginst.inf").decode("ascii")
    # Both hosts read the one file: the 64-bit one appends 64 to the name.
    for line in ["type=wdx", "file=avfields.wdx", "defaultdir=avfields", "version=" + version]:
        if line not in inf.splitlines():
            fail(f"pluginst.inf lacks {line!r}")
    readme = archive.read("readme.txt").decode("ascii")
    if "Windows 7 or later" not in readme:
        fail("readme.txt does not state the minimum Windows version")
    for _, module, library, _ in ARCHITECTURES:
        if module not in readme or library not in readme:
            fail(f"readme.txt does not name {module} and {library}")
    for licence in [name for name in SHARED if name.endswith("-License.txt")]:
        if licence not in readme:
            fail(f"readme.txt does not list {licence}")
    # The plugin's own licence, as it is in the tree, with Windows' line ends.
    own = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE")
    with open(own, "rb") as text:
        if archive.read("avfields-License.txt") != text.read().replace(b"\n", b"\r\n"):
            fail("avfields-License.txt is not the project's LICENSE")
    # The host finds the language file by the module's name without its
    # extension, beside it; it is the one the build wrote (and tested).
    with open(language_file, "rb") as built:
        if archive.read("avfields.lng") != built.read():
            fail(f"avfields.lng differs from {language_file}")
    library_version = re.search(r"MediaInfoLib (\d+\.\d+)", readme)
    if not library_version:
        fail("readme.txt names no MediaInfoLib version")
        return None
    return library_version.group(1)


def main():
    parser = argparse.ArgumentParser()
    for option in ["--zip", "--host32", "--host64", "--media", "--work", "--language-file",
                   "--version"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--recordings", required=True)
    parser.add_argument("--linux-host", default="")
    args = parser.parse_args()
    fail = Failures()

    shutil.rmtree(args.work, ignore_errors=True)
    plugin_folder = os.path.join(args.work, *PLUGIN_FOLDER)
    os.makedirs(plugin_folder)
    with zipfile.ZipFile(args.zip) as archive:
        library_version = check_zip(archive, args.language_file, args.version, fail)
        archive.extractall(plugin_folder)
    media = stage_media(args.media, args.work)

    answers = None
    recording = os.path.join(args.recordings, f"mediainfo-{library_version}.json")
    if args.linux_host:
        # The Linux command-line host with the module beside it.
        module = os.path.join(os.path.dirname(os.path.abspath(args.linux_host)), "avfields.wdx")
        reference_version = library_version_of(module)
        if reference_version == library_version:
            print(f"library {library_version} in the zip and beside the Linux reference")
            answers = host_answers([args.linux_host], media)
        else:
            print(f"the Linux reference has library {reference_version}, the zip {library_version}")
    if answers is None and library_version and os.path.exists(recording):
        print(f"comparing with {recording}")
        with open(recording, encoding="utf-8") as recorded:
            answers = json.load(recorded)
    if answers is None:
        fail(f"no answers of library {library_version} to compare with: neither the Linux "
             f"reference's library nor a recording ({recording}; see reference_values_test.py)")

    emulator = os.environ.get("AVF_HOST_EMULATOR", "").split()
    for option, module, _, _ in ARCHITECTURES:
        print(f"== {module}")
        catalogue, values = run_plain_host([*emulator, getattr(args, option)],
                                           windows_path(os.path.join(plugin_folder, module)),
                                           windows_path(media), fail)
        check_run(catalogue, values, media, fail)
        if answers is not None:
            compare(values, values_of(answers, catalogue, fail), fail, module, "Linux module")
    return verdict(fail)


if __name__ == "__main__":
    sys.exit(main())
