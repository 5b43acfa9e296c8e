#!/usr/bin/env python3
"""The Linux module as an independent C caller meets it: the plain-C host
loads it with dlopen, calls every export through the probe of the calling
convention and asks every field of every sample file, which lie in a folder
whose name has blanks and characters beyond ASCII; every value must equal
what the command-line host gives through the same module.

plain_host_test.py --host PLAIN_HOST --plugin MODULE --avfields-host HOST
                   --media FOLDER --work FOLDER
Both hosts run under $AVF_HOST_EMULATOR (qemu-user for cross builds)."""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_host"))
from compare import (Failures, check_run, compare, reference_values, run_plain_host,  # noqa: E402
                     stage_media, verdict)


def main():
    parser = argparse.ArgumentParser()
    for option in ["--host", "--plugin", "--avfields-host", "--media", "--work"]:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    fail = Failures()
    emulator = os.environ.get("AVF_HOST_EMULATOR", "").split()

    shutil.rmtree(args.work, ignore_errors=True)
    media = stage_media(args.media, args.work)
    catalogue, values = run_plain_host([*emulator, args.host], args.plugin, media, fail)
    check_run(catalogue, values, media, fail)
    expected = reference_values([*emulator, args.avfields_host, "--plugin", args.plugin], media,
                                catalogue, fail)
    compare(values, expected, fail, "plain host", "command-line host")
    return verdict(fail)


if __name__ == "__main__":
    sys.exit(main())
