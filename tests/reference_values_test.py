#!/usr/bin/env python3
"""Recorded answers of the Linux module with one version of the analysis
library, tests/reference/mediainfo-<version>.json: the Windows release test
compares the zip's modules with the recording of the zip's library version
when the Linux reference on the machine has another (a Debian 12 machine has
23.04, while the zip may carry Debian 13's 25.04; a Debian 13 machine has
25.04, while its zip carries Debian 12's 23.04 where the archive refuses the
newer sources).

Run with the library the module loads here, the module's answers for the
sample media must equal the recording of that library's version, so that a
recording cannot go stale as the plugin changes: the suite on a Debian 13
machine checks the 25.04 one. With --record it writes that recording instead
(run it on a machine, or in a root, of the release whose library it is).

reference_values_test.py --avfields-host HOST --plugin MODULE --media FOLDER
                         --work FOLDER --recordings FOLDER [--record]
Exit status 77 (skipped) when there is no recording of this library's
version."""
import argparse
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_host"))
from compare import Failures, host_answers, library_version, stage_media, verdict  # noqa: E402

SKIPPED = 77


def recording_path(folder, version):
    return os.path.join(folder, f"mediainfo-{version}.json")


def write_recording(path, version, answers):
    """One row a line, so that a change shows file by file."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"library": %s,\n "listing": %s,\n "rows": [\n' %
                  (json.dumps(version), json.dumps(answers["listing"], ensure_ascii=False)))
        out.write(",\n".join("  " + json.dumps(row, ensure_ascii=False, sort_keys=True)
                             for row in sorted(answers["rows"], key=lambda row: row["file"])))
        out.write("\n]}\n")


def check(recorded, answers, fail):
    """Every file, field and unit the same as recorded."""
    if recorded["listing"] != answers["listing"]:
        fail("the catalogue differs from the recording's")
    expected = {row["file"]: row["fields"] for row in recorded["rows"]}
    got = {row["file"]: row["fields"] for row in answers["rows"]}
    if sorted(expected) != sorted(got):
        fail(f"files {sorted(got)}, recorded {sorted(expected)}")
    count = 0
    for name in sorted(set(expected) & set(got)):
        for title in sorted(set(expected[name]) | set(got[name])):
            count += 1
            if expected[name].get(title) != got[name].get(title):
                fail(f"{name} {title}: {got[name].get(title)}, recorded "
                     f"{expected[name].get(title)}")
    print(f"{count} answers of {len(got)} files compared with the recording")


def main():
    parser = argparse.ArgumentParser()
    for option in ["--avfields-host", "--plugin", "--media", "--work", "--recordings"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--record", action="store_true")
    args = parser.parse_args()
    fail = Failures()

    version = library_version(args.plugin)
    path = recording_path(args.recordings, version)
    if not args.record and not os.path.exists(path):
        print(f"no recording of library {version} ({path}): nothing to check")
        return SKIPPED
    shutil.rmtree(args.work, ignore_errors=True)
    media = stage_media(args.media, args.work)
    answers = host_answers([args.avfields_host, "--plugin", args.plugin], media)
    if args.record:
        write_recording(path, version, answers)
        print(f"recorded {len(answers['rows'])} files with library {version} in {path}")
        return 0
    with open(path, encoding="utf-8") as recording:
        recorded = json.load(recording)
    if recorded["library"] != version:
        fail(f"{path} says it holds library {recorded['library']}")
    check(recorded, answers, fail)
    return verdict(fail)


if __name__ == "__main__":
    sys.exit(main())
