#!/usr/bin/env python3
"""The command-line host as a user runs it, and the plugin's values of the
sample MP4 checked against the analysis library's own command-line tool."""
import json
import os
import shutil
import subprocess
import sys
import unittest

HOST, PLUGIN, MEDIA = sys.argv[1:4]
del sys.argv[1:4]
# A cross-built host runs under its emulator (Wine).
EMULATOR = os.environ.get("AVF_HOST_EMULATOR", "").split()
MP4 = os.path.join(MEDIA, "h264_aac.mp4")


def run(*arguments, env=None):
    return subprocess.run([*EMULATOR, HOST, "--plugin", PLUGIN, *arguments], capture_output=True,
                          text=True, env=env)


class HostTool(unittest.TestCase):
    def test_lists_the_catalogue_and_finds_the_library(self):
        result = run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("23 fields; library: found", result.stdout)
        self.assertRegex(result.stdout, r"15\s+video format\s+11 wide string\s+name\|info")

    def test_prints_a_table_that_fits_or_blocks(self):
        table = run("--fields", "duration,width,height", MP4)
        self.assertEqual(table.returncode, 0, table.stderr)
        self.assertRegex(table.stdout.splitlines()[1], r"h264_aac.mp4\s+0:00:01\s+160\s+120")
        blocks = run(MP4, env={**os.environ, "COLUMNS": "80"})
        self.assertRegex(blocks.stdout, r"\n  frame size\s+160x120\n")
        self.assertRegex(blocks.stdout, r"\n  encoded date\s+2021-03-04 05:06:07 UTC\n")

    def test_units_choose_scaling_and_details(self):
        result = run("--json", "--fields", "overall bitrate,video format",
                     "--unit", "overall bitrate=kbps", "--unit", "video format=profile", MP4)
        fields = json.loads(result.stdout)[0]["fields"]
        self.assertEqual(fields["overall bitrate (kbps)"], {"code": 1, "value": 112})
        self.assertEqual(fields["video format (profile)"]["value"], "High@L1.1")
        details = json.loads(run("--json", "--details", "--fields", "16", MP4).stdout)[0]
        self.assertEqual(len(details["fields"]), 12)
        self.assertEqual(details["fields"]["audio format (sbr)"]["value"], "No (Explicit)")

    def test_a_file_that_cannot_be_used_fails_with_a_message(self):
        missing = os.path.join(MEDIA, "no such file.mp4")
        result = run(MP4, missing)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot use " + missing + ": no such file", result.stderr)
        self.assertIn("h264_aac.mp4", result.stdout)

    def test_usage_errors(self):
        for arguments, message in [(["--unit", "width"], "FIELD=UNIT"),
                                   (["--fields", "colour", MP4], 'no field "colour"'),
                                   (["--unit", "width=px", MP4], 'has no unit "px"'),
                                   (["--bogus"], "unknown option")]:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
        result = subprocess.run([*EMULATOR, HOST, "--plugin", MEDIA], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no plugin module at", result.stderr)


def mediainfo(kind, parameter):
    result = subprocess.run(["mediainfo", f"--Inform={kind};%{parameter}%", MP4],
                            capture_output=True, text=True, check=True)
    return result.stdout.rstrip("\n")


def integer(text):
    digits = ""
    for c in text.lstrip():
        if not (c.isdigit() and c.isascii()):
            break
        digits += c
    return int(digits) if digits else None


@unittest.skipUnless(shutil.which("mediainfo"), "the library's command-line tool is missing")
class AgainstTheLibrarysOwnTool(unittest.TestCase):
    """Each field of the sample MP4 equals the library tool's answer for the
    same parameter, converted as the plugin converts it."""

    VIDEO_DETAILS = ["Format/Info", "Format_Version", "Format_Profile", "Format_Settings_BVOP",
                     "Format_Settings_QPel", "Format_Settings_GMC", "Format_Settings_Matrix",
                     "Format_Settings_Matrix_Data", "Format_Settings_CABAC",
                     "Format_Settings_RefFrames", "Format_Settings_Pulldown"]
    AUDIO_DETAILS = ["Format/Info", "Format_Version", "Format_Profile", "Format_Settings_SBR",
                     "Format_Settings_PS", "Format_Settings_Floor", "Format_Settings_Firm",
                     "Format_Settings_Endianness", "Format_Settings_Sign", "Format_Settings_Law",
                     "Format_Settings_ITU"]

    def test_every_field_of_the_sample_mp4(self):
        fields = json.loads(run("--json", "--details", MP4).stdout)[0]["fields"]
        self.assertEqual(len(fields), 23 - 6 + 3 * 3 + 2 + 12 * 2)

        def text(title, kind, parameter):
            self.assertEqual(fields[title]["value"], mediainfo(kind, parameter), title)

        def number(title, kind, parameter, divisor=1):
            expected = integer(mediainfo(kind, parameter))
            got = fields[title]["value"]
            self.assertEqual(got, None if expected is None else int(expected / divisor), title)

        ms = integer(mediainfo("General", "Duration"))
        self.assertEqual(fields["duration"]["value"],
                         f"{ms // 3600000}:{ms % 3600000 // 60000:02}:{ms % 60000 // 1000:02}")
        text("audio codec", "Audio", "CodecID")
        text("video codec", "Video", "CodecID")
        for unit, divisor in [("bps", 1), ("kbps", 1000), ("Mbps", 1000000)]:
            number(f"overall bitrate ({unit})", "General", "OverallBitRate", divisor)
            number(f"video bitrate ({unit})", "Video", "BitRate", divisor)
            number(f"audio bitrate ({unit})", "Audio", "BitRate", divisor)
        text("audio bitrate mode", "Audio", "BitRate_Mode")
        text("audio channels", "Audio", "Channel(s)")
        number("audio sampling rate (Hz)", "Audio", "SamplingRate")
        number("audio sampling rate (kHz)", "Audio", "SamplingRate", 1000)
        number("width", "Video", "Width")
        number("height", "Video", "Height")
        self.assertEqual(fields["frame size"]["value"],
                         mediainfo("Video", "Width") + "x" + mediainfo("Video", "Height"))
        number("depth", "Video", "BitDepth")
        text("aspect ratio", "Video", "DisplayAspectRatio")
        text("frame rate", "Video", "FrameRate")
        text("video format (name)", "General", "Video_Format_List")
        text("audio format (name)", "General", "Audio_Format_List")
        units = ["info", "version", "profile", "bvop", "qpel", "gmc", "matrix", "matrix data",
                 "cabac", "refframes", "pulldown"]
        for unit, parameter in zip(units, self.VIDEO_DETAILS):
            text(f"video format ({unit})", "Video", parameter)
        units = ["info", "version", "profile", "sbr", "ps", "floor", "firm", "endianness",
                 "sign", "law", "itu"]
        for unit, parameter in zip(units, self.AUDIO_DETAILS):
            text(f"audio format ({unit})", "Audio", parameter)
        text("video encoded library", "Video", "Encoded_Library")
        text("video encoded library settings", "Video", "Encoded_Library_Settings")
        text("general format", "General", "Format")
        text("video title", "Video", "Title")
        # The tool writes "2021-03-04 05:06:07 UTC"; the plugin shows the same instant.
        self.assertEqual(fields["encoded date"]["value"], mediainfo("Video", "Encoded_Date"))
        self.assertEqual(mediainfo("Video", "Recorded_Date"), "")
        self.assertEqual(fields["recorded date"], {"code": -3, "value": None})


if __name__ == "__main__":
    unittest.main(verbosity=2)
